#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>

// The FFmpeg decoder behind the fingerprint extractor. It is a plugin of its own, opened at the
// first fingerprint, so that start-up maps none of FFmpeg's libraries (they pull in dozens).
namespace AudioDecoder {

// Receives 8 kHz mono float samples as they are decoded.
using Sink = std::function<void(const float *samples, size_t count)>;

// Decodes `path` in a stream; more than `sampleCap` samples is an error. Returns the error's
// description, empty on success.
using DecodeFn = QString (*)(const QString &path, int64_t sampleCap, const Sink &sink);

inline constexpr const char *decodeSymbol = "merlowave_decode_mono_8k";

// The plugin's entry point, or null (with the reason in `error`) when it cannot be opened.
DecodeFn load(QString *error);

} // namespace AudioDecoder
