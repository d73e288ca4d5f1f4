#pragma once
// A player's long international line in namespaces: the host's way down
// (destination -> host) a fast token bucket with random loss, its way up a
// slow one with a deep queue, and a round trip held long by a delay line in
// the router, split evenly between the two ways.
#include "support/delay_line.h"
#include "support/test_network.h"

#include <chrono>
#include <memory>
#include <string>

struct PathShape {
  int downMbit = 100;
  std::chrono::milliseconds downQueue{50};
  int upMbit = 20;
  std::chrono::milliseconds upQueue{400};
  std::chrono::milliseconds roundTrip{80};
  int downLossPerThousand = 0;  // packets dropped at random on the way down
};

class ShapedNetwork {
 public:
  // Null when the namespaces or their shaping cannot be made; why says why.
  static std::unique_ptr<ShapedNetwork> create(const PathShape& shape, std::string& why);
  ShapedNetwork(const ShapedNetwork&) = delete;
  ShapedNetwork& operator=(const ShapedNetwork&) = delete;

  const TestNetwork& network() const { return *network_; }
  const DelayLine& delayLine() const { return *delay_; }
  // Changes the loss on the way down in place; false when nftables refused.
  bool setDownLoss(int perThousand);

 private:
  ShapedNetwork() = default;
  // Declared first, removed last: the delay line's routes live in its router.
  std::unique_ptr<TestNetwork> network_;
  std::unique_ptr<DelayLine> delay_;
};
