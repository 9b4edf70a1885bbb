// The x87 control word and exception flags. The program runs with the
// trapping word kFpuControlRun in force; a section that needs other settings
// switches them only for its own duration with FpuControlScope.
#pragma once

#include <cstdint>

namespace quibex {

// Round to nearest, 64-bit significand; invalid operation, division by zero
// and overflow trapped; denormal, underflow and inexact masked.
inline constexpr std::uint16_t kFpuControlRun = 0x1332;
// Every exception masked, round to nearest: decimal formatting.
inline constexpr std::uint16_t kFpuControlFormat = 0x133F;
// Every exception masked, round toward zero: truncation to an integer.
inline constexpr std::uint16_t kFpuControlTruncate = 0x1F3F;
// The word Linux starts a thread with: everything masked, round to nearest.
inline constexpr std::uint16_t kFpuControlMasked = 0x037F;

inline std::uint16_t ReadFpuControlWord() {
  std::uint16_t word = 0;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}

inline void LoadFpuControlWord(std::uint16_t word) { asm volatile("fldcw %0" : : "m"(word)); }

// Clears the pending exception flags, so that loading a trapping word after a
// masked section cannot raise a trap for what that section did.
inline void ClearFpuExceptions() { asm volatile("fnclex"); }

inline std::uint16_t ReadFpuStatusWord() {
  std::uint16_t word = 0;
  asm volatile("fnstsw %0" : "=m"(word));
  return word;
}

// Loads a control word for the lifetime of the scope; on leaving, clears the
// exception flags raised meanwhile and restores the word it found.
class FpuControlScope {
 public:
  explicit FpuControlScope(std::uint16_t word) : saved_(ReadFpuControlWord()) {
    LoadFpuControlWord(word);
  }
  ~FpuControlScope() {
    ClearFpuExceptions();
    LoadFpuControlWord(saved_);
  }
  FpuControlScope(const FpuControlScope&) = delete;
  FpuControlScope& operator=(const FpuControlScope&) = delete;

 private:
  std::uint16_t saved_;
};

}  // namespace quibex
