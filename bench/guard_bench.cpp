// The listener under clients that hold connections or send more than any
// request needs, against the same program at rest, side by side in one run:
// the slowest of the page's heartbeats (each on a new connection, as after an
// idle one was closed), the program's threads, descriptors and resident
// memory, and both again a few seconds after the clients have gone.
//
//   guard_bench [seconds]      (20 unless given, for each load)
//
// Loads: 200 connections that send a request's head a byte every 200 ms and
// 200 that send nothing, each opened again as soon as the program closes it;
// then, one after the other, a gigabyte sent in chunks, a million headers,
// 2,000 byte ranges of a 300 KB picture, a 1 GB picture and 64 evidence
// reports at once, each repeated for the time given.
#include "support/bench_program.h"
#include "support/hostile_clients.h"
#include "support/process_figures.h"
#include "support/temp_folder.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Figures {
  int beats = 0;
  int answered = 0;
  double slowestMs = 0;
  int threads = 0;
  int descriptors = 0;
  long kib = 0;
};

// Heartbeats every 200 ms for the time given while load runs on threads of its own.
Figures measure(Instance& program, int seconds, const std::function<void(std::atomic<bool>&)>& load) {
  std::atomic<bool> stop = false;
  std::vector<std::thread> loads;
  if (load) {
    for (int i = 0; i < 2; ++i) loads.emplace_back([&] { load(stop); });
  }
  Figures figures;
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    httplib::Client client("127.0.0.1", program.port);
    client.set_connection_timeout(30s);
    client.set_read_timeout(30s);
    const auto sent = Clock::now();
    const auto beat = client.Get("/api/hb");
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
    ++figures.beats;
    if (beat && beat->status == 204) {
      ++figures.answered;
    } else if (std::getenv("GUARD_BENCH_WHY")) {
      std::printf("  unanswered: %s\n", beat ? std::to_string(beat->status).c_str() : httplib::to_string(beat.error()).c_str());
    }
    figures.slowestMs = std::max(figures.slowestMs, ms);
    figures.threads = std::max(figures.threads, threadsOf(program.pid));
    figures.descriptors = std::max(figures.descriptors, descriptorsOf(program.pid));
    figures.kib = std::max(figures.kib, residentKiBOf(program.pid));
    std::this_thread::sleep_for(200ms);
  }
  stop = true;
  for (auto& thread : loads) thread.join();
  return figures;
}

void show(const char* name, const Figures& figures, const Figures& rest) {
  std::printf("%-34s %4d/%-4d %9.1f ms %6.1fx %8d %6d %10.1f MB\n", name, figures.answered, figures.beats,
              figures.slowestMs, figures.slowestMs / std::max(rest.slowestMs, 0.001), figures.threads,
              figures.descriptors, figures.kib / 1024.0);
}

// Repeats one request until told to stop.
std::function<void(std::atomic<bool>&)> repeated(int port, std::string head, std::string filler, size_t limit) {
  return [=](std::atomic<bool>& stop) {
    while (!stop) sendUntilRefused(port, head, filler, limit);
  };
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it is measured
  TempFolder folder;
  const fs::path program = folder.path() / "linkweft";
  fs::copy_file(LINKWEFT_EXE, program);
  std::string picture = "\xFF\xD8\xFF\xE0";
  picture.resize(300 * 1024, 'p');
  folder.write("art/cs2.jpg", picture);
  folder.write("art/dota2.jpg", "");
  fs::resize_file(folder.path() / "art/dota2.jpg", std::uintmax_t{1} << 30);  // sparse: no disk taken

  Instance instance(program.string(), {"LINKWEFT_DEMO=1"});
  const int port = instance.port;
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  std::string headers;
  for (int i = 0; i < 4000; ++i) headers += "X-H" + std::to_string(i) + ": v\r\n";
  std::string ranges = "Range: bytes=0-";
  for (int i = 1; i < 2000; ++i) ranges += ",0-";

  std::printf("%-34s %9s %12s %7s %8s %6s %13s\n", "load", "answered", "slowest beat", "ratio", "threads", "fds",
              "resident");
  const Figures rest = measure(instance, std::min(seconds, 5), nullptr);
  show("at rest", rest, rest);
  {
    Figures held;
    {
      HostileClients hostile(port, 200, 200, 200ms);
      held = measure(instance, seconds, nullptr);
      std::printf("(the program closed %ld of the held connections)\n", hostile.closedByServer());
    }
    show("200 trickling + 200 silent", held, rest);
  }
  std::this_thread::sleep_for(3s);
  show("3 s after they went", measure(instance, 1, nullptr), rest);

  struct Load {
    const char* name;
    std::function<void(std::atomic<bool>&)> run;
  };
  const Load loads[] = {
      {"a gigabyte in chunks", repeated(port, "POST /api/config HTTP/1.1\r\n" + host +
                                                  "Transfer-Encoding: chunked\r\n\r\n",
                                        "10000\r\n" + std::string(0x10000, 'x') + "\r\n", std::size_t{1} << 30)},
      {"a million headers", repeated(port, "GET /api/state HTTP/1.1\r\n" + host, headers, std::size_t{16} << 20)},
      {"2,000 ranges of a 300 KB picture", repeated(port, "GET /art/cs2 HTTP/1.1\r\n" + host + ranges + "\r\n\r\n",
                                                    "", 0)},
      {"a 1 GB picture", repeated(port, "GET /art/dota2 HTTP/1.1\r\n" + host + "\r\n", "", 0)},
      {"64 evidence reports at once", [port](std::atomic<bool>& stop) {
         std::vector<std::thread> askers;
         for (int i = 0; i < 32; ++i) {
           askers.emplace_back([&stop, port] {
             httplib::Client client("127.0.0.1", port);
             while (!stop) client.Get("/api/history/report?from=0&to=1099511627776");
           });
         }
         for (auto& asker : askers) asker.join();
       }},
  };
  for (const auto& load : loads) {
    show(load.name, measure(instance, seconds, load.run), rest);
  }
  std::this_thread::sleep_for(3s);
  show("3 s after the last", measure(instance, 1, nullptr), rest);
  return 0;
}
