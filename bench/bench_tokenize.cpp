// Tokenizer throughput on a few kilobytes of English and of French prose,
// in bytes of input per second, with the segmentation step alone for
// comparison (it is the step a pure-ASCII shortcut would replace).
#include <benchmark/benchmark.h>

#include <string>

#include "text/fold.h"
#include "text/tokenizer.h"
#include "text/word_break.h"

namespace {

using dadavid::text::Language;

// Pure ASCII, so one byte is one character here. The closing space matters: `repeat` joins copies
// with nothing between them, and without it "hand." would run straight into the next "The".
const char kEnglish[] =
    "The harbour town woke slowly on the first cold morning of the season. Fishermen "
    "who had spent the night repairing their nets were already carrying crates of ice "
    "down to the boats, and the baker at the corner of the square had opened his shutters "
    "an hour before anyone else. Children ran between the market stalls, shouting the "
    "names of the ships that were expected back from the northern grounds, while their "
    "parents argued about the price of coal, the weather, and the new road that the "
    "council kept promising but never seemed to build. Nobody could say exactly when the "
    "old lighthouse keeper had stopped climbing the stairs himself; his daughter had "
    "simply taken over the lamps one winter, and by the following spring it was as if it "
    "had always been her job. She kept a notebook of every vessel that passed, with the "
    "time, the direction of the wind and a remark or two about the crew if she knew them. "
    "Visitors who asked to see it were surprised by how much it contained: 1,274 entries "
    "in the last year alone, each one written in the same careful hand. ";

// UTF-8 written as hex escapes, so each accented letter counts as two bytes in the reported rate.
// A hex escape takes in every hex digit that follows it, which is why the literal is closed and
// reopened before "cheurs" and before "e des": joined up, the "c" or "e" would become part of the
// escape.
const char kFrench[] =
    "Le petit village s'\xC3\xA9veillait lentement sous un ciel d'automne tr\xC3\xA8s gris. "
    "Les p\xC3\xAA"
    "cheurs, qui avaient pass\xC3\xA9 la nuit \xC3\xA0 r\xC3\xA9parer leurs "
    "filets, portaient d\xC3\xA9j\xC3\xA0 des caisses de glace vers les bateaux, et le "
    "boulanger du coin de la place avait ouvert ses volets une heure avant tout le monde. "
    "Les enfants couraient entre les \xC3\xA9tals du march\xC3\xA9 en criant les noms des "
    "navires attendus, tandis que leurs parents se disputaient \xC3\xA0 propos du prix du "
    "charbon, du temps qu'il ferait et de la nouvelle route que la mairie promettait "
    "toujours sans jamais la construire. Personne ne savait exactement quand le vieux "
    "gardien du phare avait cess\xC3\xA9 de monter lui-m\xC3\xAAme l'escalier ; sa fille "
    "s'\xC3\xA9tait simplement occup\xC3\xA9"
    "e des lampes un hiver, et d\xC3\xA8s le "
    "printemps suivant on aurait dit que cela avait toujours \xC3\xA9t\xC3\xA9 son "
    "m\xC3\xA9tier. Elle tenait un cahier de chaque navire qui passait, avec l'heure, la "
    "direction du vent et une remarque sur l'\xC3\xA9quipage. ";

std::string repeat(const char* text, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

// The text is built by the caller, outside the timed loop. `DoNotOptimize` keeps the otherwise
// unused result from being optimized away.
void run_tokenize(benchmark::State& state, const std::string& text, Language lang) {
  for (auto _ : state) benchmark::DoNotOptimize(dadavid::text::tokenize(text, lang));
  // Read after the loop, when the iteration count is final: 1000 passes over a 26-byte text report
  // 26000 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void run_segment(benchmark::State& state, const std::string& text) {
  // Folded once before the loop, so that the time covers segmentation alone.
  const std::string folded = dadavid::text::fold(text);
  for (auto _ : state) benchmark::DoNotOptimize(dadavid::text::alphanumeric_words(folded));
  // Counts the bytes of the original text, not of `folded`, whose length may differ, so that the
  // rate has the same base as that of `run_tokenize`.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_TokenizeEnglish(benchmark::State& state) {
  // Static because the library may call this function several times while it settles on an
  // iteration count; the text is built only on the first call.
  static const std::string text = repeat(kEnglish, 4);
  run_tokenize(state, text, Language::English);
}
BENCHMARK(BM_TokenizeEnglish);

void BM_TokenizeFrench(benchmark::State& state) {
  static const std::string text = repeat(kFrench, 4);
  run_tokenize(state, text, Language::French);
}
BENCHMARK(BM_TokenizeFrench);

// A short text, like a query or a title, where per-call costs dominate.
void BM_TokenizeShortQuery(benchmark::State& state) {
  // 26 bytes, used once without `repeat`.
  static const std::string text = "lighthouse keeper notebook";
  run_tokenize(state, text, Language::English);
}
BENCHMARK(BM_TokenizeShortQuery);

void BM_SegmentEnglish(benchmark::State& state) {
  // Must stay the same text as in `BM_TokenizeEnglish`, or the two rates can't be compared.
  static const std::string text = repeat(kEnglish, 4);
  run_segment(state, text);
}
BENCHMARK(BM_SegmentEnglish);

void BM_SegmentFrench(benchmark::State& state) {
  static const std::string text = repeat(kFrench, 4);
  run_segment(state, text);
}
BENCHMARK(BM_SegmentFrench);

}  // namespace

// Defines `main`, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
