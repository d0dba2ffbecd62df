// Micro-benchmarks of the hot paths behind one key: the calculation with its sixteen numeric
// pictures, a frame of the renderer, and the key decoder over a long mixed input; and the
// Touchstone reader over sweeps of a thousand to a million points.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "coil/coil.h"
#include "coil/measurements.h"
#include "screen/main_screen.h"
#include "screen/picture.h"
#include "screen/text_screen.h"
#include "store/touchstone.h"
#include "vt/key_decoder.h"
#include "vt/renderer.h"

namespace keplo {
namespace {

// The six value lines and the ten result lines of the main screen, as it draws them.
constexpr std::string_view VALUE_PICTURES[6] = {
    "C1 =######.# pF ", "f1 =######.# kHz", "A1 =   ###.# dB",
    "C2 =######.# pF ", "f2 =######.# kHz", "A2 =   ###.# dB",
};
constexpr std::string_view RESULT_PICTURES[10] = {
    "Co =######.# pF ", "L  =####.### uH ", "Rp1=######.# kohm", "Rp2=######.# kohm",
    "X1 =######.# ohm", "X2 =######.# ohm", "Q1 =######.#    ",  "Q2 =######.#    ",
    "Rs1=######.# ohm", "Rs2=######.# ohm",
};

// A real coil: L = 99.996 uH, Co = 10.0 pF.
MeasurementSet bench_measurements() {
  MeasurementSet m;
  m.f1 = 500.8f;
  m.f2 = 355.0f;
  m.A1 = 20;
  m.A2 = 20;
  m.C1 = 1000;
  m.C2 = 2000;
  return m;
}

// Rp is kept in ohm and shown in kohm, the quotient stored as a single value.
float in_kohm(float ohm) { return static_cast<float>(static_cast<long double>(ohm) / 1000.0L); }

std::size_t render_sixteen(const MeasurementSet& m, const CoilResults& r) {
  const float values[6] = {m.C1, m.f1, m.A1, m.C2, m.f2, m.A2};
  const float results[10] = {r.Co, r.L,  in_kohm(r.Rp1), in_kohm(r.Rp2), r.X1,
                             r.X2, r.Q1, r.Q2,           r.Rs1,          r.Rs2};
  std::size_t total = 0;
  for (int i = 0; i < 6; ++i) total += format_picture(VALUE_PICTURES[i], values[i]).size();
  for (int i = 0; i < 10; ++i) total += format_picture(RESULT_PICTURES[i], results[i]).size();
  return total;
}

void BM_ComputeResults(benchmark::State& state) {
  const MeasurementSet measured = bench_measurements();
  for (auto _ : state) {
    MeasurementSet m = measured;  // the guards may adjust it
    CoilResults r;
    compute_results(m, r);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ComputeResults);

void BM_FormatSixteenPictures(benchmark::State& state) {
  MeasurementSet m = bench_measurements();
  CoilResults r;
  compute_results(m, r);
  for (auto _ : state) benchmark::DoNotOptimize(render_sixteen(m, r));
  state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BM_FormatSixteenPictures);

// What Space costs before any byte is drawn: the calculation and its sixteen renderings.
void BM_CalculateAndFormat(benchmark::State& state) {
  const MeasurementSet measured = bench_measurements();
  for (auto _ : state) {
    MeasurementSet m = measured;
    CoilResults r;
    compute_results(m, r);
    benchmark::DoNotOptimize(render_sixteen(m, r));
  }
}
BENCHMARK(BM_CalculateAndFormat);

TextScreen main_screen() {
  TextScreen screen;
  screen.set_graphics_mode();
  draw_main_screen(screen, bench_measurements());
  return screen;
}

void BM_RenderFullMainScreen(benchmark::State& state) {
  TextScreen screen = main_screen();
  Renderer renderer(ColorMode::PALETTE_256);
  std::size_t bytes = 0;
  for (auto _ : state) {
    renderer.invalidate();
    std::string frame = renderer.frame(screen, 30, 80);
    bytes = frame.size();
    benchmark::DoNotOptimize(frame);
  }
  state.counters["frame_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderFullMainScreen);

// One character typed on the entry line: the diff of two screens that differ in two cells.
void BM_RenderTypedCharacter(benchmark::State& state) {
  TextScreen screen = main_screen();
  screen.set_color(14);
  screen.locate(11, 8);
  screen.write_text("f1 / kHz : ? ");
  Renderer renderer(ColorMode::PALETTE_256);
  renderer.frame(screen, 30, 80);
  int column = 21;
  for (auto _ : state) {
    screen.locate(11, column);
    screen.write_text(column % 2 == 0 ? "5" : "7");
    screen.show_cursor(11, column + 1, CursorShape::BLOCK);
    benchmark::DoNotOptimize(renderer.frame(screen, 30, 80));
    column = column < 60 ? column + 1 : 21;
  }
}
BENCHMARK(BM_RenderTypedCharacter);

// About 64 KiB of what a terminal sends: typed text, cursor and function keys in their xterm,
// rxvt and modifier forms, UTF-8 that maps to code page 437 and some that does not, Backspace.
std::string mixed_input() {
  const std::string_view pieces[] = {
      "500.8",
      "\x1b[D",
      "\x1b[C",
      "\x7f",
      "\x1bOP",
      "\x1b[18~",
      "2.5E3 &H10 ",
      "\x1b[1;5D",
      "\x1b[1;5C",
      "\x1b[3~",
      "\x1b[2~",
      "\x1b[H",
      "\x1b[F",
      "\r",
      "\xc3\xa9",
      "\xe2\x96\x91",
      "\xc2\xb5"
      "F",
      "\xe2\x82\xac",
      "\x1bOd",
      "\x1b[5~",
      "\x1b[1;5F",
      "\t",
      "\x03",
      "abc def ",
  };
  std::string input;
  for (std::size_t i = 0; input.size() < (1u << 16); ++i)
    input += pieces[(i * 7) % (sizeof pieces / sizeof pieces[0])];
  return input;
}

void BM_KeyDecoderMixedInput(benchmark::State& state) {
  const std::string input = mixed_input();
  constexpr std::size_t CHUNK = 256;  // what the console reads at a time
  std::int64_t keys = 0;
  for (auto _ : state) {
    KeyDecoder decoder;
    std::int64_t now = 0;
    keys = 0;
    for (std::size_t at = 0; at < input.size(); at += CHUNK) {
      decoder.feed(std::string_view(input).substr(at, CHUNK), now);
      while (decoder.next(now)) ++keys;
    }
    now += 1000;  // decides a trailing lone Esc, should there be one
    while (decoder.next(now)) ++keys;
    benchmark::DoNotOptimize(keys);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
  state.counters["keys"] = static_cast<double>(keys);
}
BENCHMARK(BM_KeyDecoderMixedInput);

// A 2-port sweep of `points` frequencies as a small analyser writes it: integer hertz, CR LF,
// S12 and S22 as zeros.
std::string analyser_sweep(std::int64_t points) {
  std::string text = "! a sweep\r\n# Hz S RI R 50\r\n";
  for (std::int64_t i = 0; i < points; ++i) {
    const std::string v = "0." + std::to_string(100000 + (i * 7919) % 900000);
    text +=
        std::to_string(1000000 + 250 * i) + " " + v + " -" + v + " " + v + " " + v + " 0 0 0 0\r\n";
  }
  return text;
}

// The Touchstone reader: linear in the file's length (the Complexity line says how near).
void BM_ReadTouchstone(benchmark::State& state) {
  const std::string text = analyser_sweep(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(read_touchstone(text, 2));
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadTouchstone)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity(benchmark::oN);

}  // namespace
}  // namespace keplo

BENCHMARK_MAIN();
