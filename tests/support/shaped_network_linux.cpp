#include "support/shaped_network.h"

#include <vector>

namespace {

// Runs in the router; the router's r0 faces the host, r1 the destination.
std::string inRouter(const TestNetwork& network, const std::string& command) {
  return "ip netns exec " + network.router() + " " + command;
}

// Rate limits sit on the router's ways out: shaped at the sender's own
// interface, packets would wait inside the sender, where TCP sees no queue.
std::string bucket(const std::string& device, int mbit, std::chrono::milliseconds queue) {
  return "tc qdisc add dev " + device + " root tbf rate " + std::to_string(mbit) + "mbit burst 32kb latency " +
         std::to_string(queue.count()) + "ms";
}

}  // namespace

std::unique_ptr<ShapedNetwork> ShapedNetwork::create(const PathShape& shape, std::string& why) {
  std::unique_ptr<ShapedNetwork> shaped(new ShapedNetwork());
  shaped->network_ = TestNetwork::create(why);
  if (!shaped->network_) return nullptr;
  const TestNetwork& network = *shaped->network_;
  const std::vector<std::string> steps = {
      inRouter(network, bucket("r0", shape.downMbit, shape.downQueue)),
      inRouter(network, bucket("r1", shape.upMbit, shape.upQueue)),
      inRouter(network, "nft 'add table inet path'"),
      inRouter(network, "nft 'add chain inet path forward { type filter hook forward priority 0 ; policy accept ; }'"),
  };
  for (const auto& step : steps) {
    if (!TestNetwork::command(step)) {
      why = "could not shape the test network: " + step;
      return nullptr;
    }
  }
  if (shape.downLossPerThousand > 0 && !shaped->setDownLoss(shape.downLossPerThousand)) {
    why = "nftables refused the loss rule";
    return nullptr;
  }
  // Half the round trip each way: packets from either side pass the line once.
  shaped->delay_ = DelayLine::start(network.router(), {"r0", "r1"}, shape.roundTrip / 2, why);
  if (!shaped->delay_) return nullptr;
  return shaped;
}

bool ShapedNetwork::setDownLoss(int perThousand) {
  if (!TestNetwork::command(inRouter(*network_, "nft 'flush chain inet path forward'"))) return false;
  if (perThousand <= 0) return true;
  // Packets pass the forward hook twice, into the delay line and out of it;
  // only the second pass, towards the host, is counted.
  return TestNetwork::command(inRouter(*network_, "nft 'add rule inet path forward oifname \"r0\" numgen random mod 1000 lt " +
                                                      std::to_string(perThousand) + " drop'"));
}
