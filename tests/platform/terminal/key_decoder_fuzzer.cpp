// A libFuzzer target for the terminal key decoder: any bytes, with FEh
// standing for the escape delay, must give well-formed keys, and after the
// delay the decoder must read a known key exactly. Built only by compilers
// that offer -fsanitize=fuzzer (clang); run it by hand:
//   quibex_key_decoder_fuzzer -max_total_time=600
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/terminal/key_decoder.h"

namespace {

void Check(const quibex::DecodedKeys& decoded) {
  for (std::size_t i = 0; i < decoded.count; ++i) {
    const quibex::KeyCode key = decoded.keys[i];
    if (key.character == 0 && key.scan_code == 0) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const quibex::Cp437Table table = quibex::Cp437Table::Load();
  const auto encoding =
      size > 0 && (data[0] & 1) != 0 ? quibex::InputEncoding::Latin1 : quibex::InputEncoding::Utf8;
  quibex::KeyDecoder decoder(encoding, table);
  decoder.AddSequence("\x1b[[A", quibex::KeyCode::Extended(quibex::kScanF1));
  for (std::size_t i = 0; i < size; ++i) {
    Check(data[i] == 0xFE ? decoder.Flush() : decoder.Feed(data[i]));
  }
  Check(decoder.Flush());
  if (decoder.Pending()) std::abort();
  quibex::DecodedKeys last;
  for (const char c : {'\x1b', 'O', 'Q'}) {
    last = decoder.Feed(static_cast<std::uint8_t>(c));
    Check(last);
  }
  if (last.count != 1 || !(last.keys[0] == quibex::KeyCode::Extended(quibex::kScanF2))) {
    std::abort();
  }
  return 0;
}
