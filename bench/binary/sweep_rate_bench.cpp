// The sweep's rate against the decoder's own: Zydis decoding the executable
// ranges of an x86 ELF file front to back on one thread (the bare decoder
// loop, one byte skipped where nothing decodes), then the sweep building the
// database from the same image on 1 thread and on THREADS threads (default:
// every core), as it runs and without its memo of decoded instructions (so
// at every instruction through the decoder, as the bare loop). Prints
// instructions a second for each and the sweep's rate per thread as a share
// of the decoder's, and what first touching as much fresh memory as the
// sweep's item table costs. SLICE_BYTES sets the bytes of code a thread
// decodes at a time (default: the sweep's own choice).
//
//   bench_sweep_rate FILE [THREADS] [RUNS] [SLICE_BYTES]
#include <Zydis/Zydis.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

#include "bench/support/stopwatch.h"
#include "host/binary/binary_database.h"
#include "host/binary/binary_huge_pages.h"
#include "host/binary/elf_reader.h"

using glimra_bench::seconds_since;

namespace {

using glimra_host::BinaryImage;

// Processor time of the whole process (every thread, user and system), which
// other programs running at the same time disturb less than elapsed time.
double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Instructions Zydis finds decoding every executable range front to back.
std::uint64_t bare_decode(const BinaryImage& image) {
  ZydisDecoder decoder;
  const bool long_mode = image.bits == 64;
  ZydisDecoderInit(&decoder, long_mode ? ZYDIS_MACHINE_MODE_LONG_64 : ZYDIS_MACHINE_MODE_LEGACY_32,
                   long_mode ? ZYDIS_STACK_WIDTH_64 : ZYDIS_STACK_WIDTH_32);
  std::uint64_t count = 0;
  for (const auto& range : image.ranges) {
    if (!range.executable || range.file_size == 0) continue;
    const std::uint8_t* bytes = image.file->data() + range.file_offset;
    std::uint64_t pos = 0;
    while (pos < range.file_size) {
      ZydisDecodedInstruction instruction;
      if (ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&decoder, nullptr, bytes + pos, range.file_size - pos,
                                                     &instruction))) {
        pos += instruction.length;
        ++count;
      } else {
        pos += 1;
      }
    }
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [THREADS] [RUNS] [SLICE_BYTES]\n", argv[0]);
    return 2;
  }
  unsigned threads = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 0;
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  const std::uint64_t slice_bytes = argc > 4 ? std::strtoull(argv[4], nullptr, 0) : 0;

  std::ifstream in(argv[1], std::ios::binary);
  auto file = std::make_shared<std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                          std::istreambuf_iterator<char>());
  BinaryImage image;
  image.file = std::make_shared<glimra_host::FileBytes>(file);
  std::string error;
  if (!glimra_host::read_elf_image(image, error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 2;
  }
  if (image.mode != glimra_host::CodeMode::X86_64 && image.mode != glimra_host::CodeMode::X86_32) {
    std::fprintf(stderr, "%s: not x86 code\n", argv[1]);
    return 2;
  }
  glimra_host::normalise_ranges(image.ranges);

  // The machine's speed may change from one second to the next, so the
  // decoder and the sweeps take turns, run after run, and each keeps its
  // fastest run: a spell of slowness then falls on all of them alike.
  struct Timing {
    double seconds = 1e30;
    double cpu = 1e30;
    std::uint64_t count = 0;
  };
  Timing bare;
  struct Variant {
    unsigned threads;
    bool memo;
  };
  std::vector<Variant> variants;
  for (bool memo : {true, false}) {
    variants.push_back({1u, memo});
    if (threads != 1) variants.push_back({threads, memo});
  }
  std::vector<Timing> sweeps(variants.size());
  std::size_t item_bytes = 0;  // the item table the sweep writes
  auto keep_fastest = [](Timing& timing, double seconds, double cpu, std::uint64_t count) {
    timing.seconds = std::min(timing.seconds, seconds);
    timing.cpu = std::min(timing.cpu, cpu);
    timing.count = count;
  };
  for (int run = 0; run < runs; ++run) {
    auto start = std::chrono::steady_clock::now();
    double cpu_start = cpu_seconds();
    const std::uint64_t decoded = bare_decode(image);
    keep_fastest(bare, seconds_since(start), cpu_seconds() - cpu_start, decoded);
    for (std::size_t k = 0; k < variants.size(); ++k) {
      glimra_host::Database db;
      start = std::chrono::steady_clock::now();
      cpu_start = cpu_seconds();
      const glimra_host::SweepSettings settings{variants[k].threads, slice_bytes, variants[k].memo};
      if (!glimra_host::build_binary_database(image, argv[1], false, db, error, settings)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 2;
      }
      const double seconds = seconds_since(start);
      const double cpu = cpu_seconds() - cpu_start;
      const auto code =
          static_cast<std::uint64_t>(std::count_if(db.items.begin(), db.items.end(), [](const auto& i) {
            return i.kind == glimra_host::ItemKind::Code;
          }));
      keep_fastest(sweeps[k], seconds, cpu, code);
      item_bytes = db.items.size() * sizeof(glimra_host::Item);
    }
  }
  const double bare_rate = static_cast<double>(bare.count) / bare.seconds;
  std::printf("%-29s %10.3f s  %7.2f M instructions/s  (processor time %.3f s)\n",
              "Zydis alone, 1 thread:", bare.seconds, bare_rate / 1e6, bare.cpu);
  for (std::size_t k = 0; k < variants.size(); ++k) {
    const unsigned t = variants[k].threads;
    const double rate = static_cast<double>(sweeps[k].count) / sweeps[k].seconds;
    const std::string label = std::string(variants[k].memo ? "sweep, " : "sweep (no memo), ") +
                              std::to_string(t) + (t == 1 ? " thread:" : " threads:");
    std::printf(
        "%-29s %10.3f s  %7.2f M instructions/s, %.2f M a thread"
        " (%.2f of Zydis alone)  (processor time %.3f s)\n",
        label.c_str(), sweeps[k].seconds, rate / 1e6, rate / t / 1e6, rate / t / bare_rate, sweeps[k].cpu);
  }
  // The sweep writes its item table into fresh memory, which the system
  // must clear page by page; on some virtual machines that first touch is
  // far slower than the clearing itself. Touching as many fresh bytes shows
  // what that costs here. Some machines keep memory just given back at hand
  // for a moment; the pause lets that pass, as it has when a program loads.
  {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::unique_ptr<char[]> fresh(new char[item_bytes]);
    glimra_host::prefer_huge_pages(fresh.get(), item_bytes);
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < item_bytes; at += 4096) fresh[at] = 1;
    const double seconds = seconds_since(start);
    std::printf("first touch of the item table's %.0f MB of fresh memory: %.3f s (%.2f GB/s)\n",
                static_cast<double>(item_bytes) / 1e6, seconds,
                static_cast<double>(item_bytes) / seconds / 1e9);
  }
  return 0;
}
