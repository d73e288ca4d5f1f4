#include "lab/best_server.h"

const GResult* bestServer(const std::vector<std::shared_ptr<GResult>>& servers) {
  const GResult* best = nullptr;
  for (const auto& server : servers) {
    if (server->Recv <= 0) continue;
    if (best == nullptr || server->Score > best->Score || (server->Score == best->Score && server->Avg < best->Avg)) {
      best = server.get();
    }
  }
  return best;
}
