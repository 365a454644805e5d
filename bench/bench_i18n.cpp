// The message catalogue: the first translation finds the locales in the compiled-in document
// and reads the one it reaches (start-up does not pay for it); every later one is two hash
// lookups and a copy.
#include <benchmark/benchmark.h>

#include "services/i18n/i18n.hpp"

namespace {

void first_translation(benchmark::State& state) {
    for (auto _ : state) {
        zelvo::i18n::Localiser localiser(zelvo::i18n::embedded_catalogue());
        benchmark::DoNotOptimize(localiser.translate("backend.preview.unknownModule"));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(zelvo::i18n::embedded_catalogue().size()));
}
BENCHMARK(first_translation)->Unit(benchmark::kMillisecond);

// A locale that lacks nothing, and one that falls back to en-US for a key it lacks.
void warm_lookup(benchmark::State& state) {
    zelvo::i18n::Localiser localiser(zelvo::i18n::embedded_catalogue());
    if (!localiser.set_locale("de-DE")) state.SkipWithError("de-DE is not a catalogue locale");
    for (auto _ : state) benchmark::DoNotOptimize(localiser.translate("backend.preview.unknownModule"));
}
BENCHMARK(warm_lookup);

void warm_lookup_with_values(benchmark::State& state) {
    zelvo::i18n::Localiser localiser(zelvo::i18n::embedded_catalogue());
    if (!localiser.set_locale("en-US")) state.SkipWithError("en-US is not a catalogue locale");
    const zelvo::Message::Values values{{"limit", "2"}};
    for (auto _ : state)
        benchmark::DoNotOptimize(localiser.translate_with("backend.companions.main.youCanChooseOne", values));
}
BENCHMARK(warm_lookup_with_values);

void missing_key(benchmark::State& state) {
    zelvo::i18n::Localiser localiser(zelvo::i18n::embedded_catalogue());
    if (!localiser.set_locale("ja-JP")) state.SkipWithError("ja-JP is not a catalogue locale");
    for (auto _ : state) benchmark::DoNotOptimize(localiser.translate("backend.not.inTheCatalogue"));
}
BENCHMARK(missing_key);

}  // namespace
