// The bare request and answer of the shared-line exchange: one message of
// the size of a one-conductor 'H' message each way over a loopback TCP
// connection, with the engine's framing, between two threads. The per-step
// cost that two engine processes add for a shared line (bench/kni_bench.sh)
// is set against this figure.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKALVO_BENCH=ON
//   cmake --build build-bench -j4 --target kalvo_bench_kni_roundtrip
//   build-bench/bench/kalvo_bench_kni_roundtrip

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "host/exchange.hpp"

namespace kalvo {
namespace {

void BM_RoundTrip(benchmark::State& state) {
  ExchangeTcp server;
  const std::int32_t port = ExchangeBind(server, 0, "localhost");
  server.Listen(1);
  std::atomic<bool> done{false};
  std::thread peer([port, &done] {
    ExchangeTcp client;
    while (!client.Connect("localhost", port)) {
    }
    while (client.Receive(true)) {
      std::int32_t code = 0;
      double t = 0.0, v = 0.0;
      client.GetInt(code).GetDouble(t).GetDouble(v);
      if (code < 0) break;
      client.PutInt(73).PutDouble(t).PutDouble(v).PutInt(0);
      client.Send();
    }
    done = true;
  });
  while (!server.Accept()) {
  }
  double t = 0.0;
  for (auto _ : state) {
    server.PutInt(72).PutDouble(t).PutDouble(1.0).PutInt(0);
    server.Send();
    server.Receive(true);
    t += 50e-6;
  }
  server.PutInt(-1).PutDouble(0.0).PutDouble(0.0).PutInt(0);
  server.Send();
  peer.join();
}

BENCHMARK(BM_RoundTrip)->Name("kni/bare_round_trip")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kalvo

BENCHMARK_MAIN();
