// One pass of each numeric kernel, shared by the timed loops and by the
// test-only functions that keep every result of a pass. Each operation is a
// single volatile inline assembly statement (or, for the 6-byte reals, a
// stretch between two compiler barriers), so the compiler can neither drop,
// merge, hoist nor vectorise it: it reads both operands from their storage
// and writes its result to the destination the caller names, every time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/real48.h"
#include "kernels/kernel_bodies.h"
#include "platform/ext80.h"

namespace quibex {

// The four operations in the order a pass performs them, eight of each.
enum class PassOperation { Add, Subtract, Multiply, Divide };

constexpr PassOperation OperationOfStep(std::size_t step) {
  constexpr auto kOrder = std::to_array({PassOperation::Add, PassOperation::Subtract,
                                         PassOperation::Multiply, PassOperation::Divide});
  static_assert(kOrder.size() == 4, "the four operations, eight of each in 32 steps");
  return kOrder[step / 8];
}

// Tells the compiler that any memory may have been read or changed here: the
// next operation reads its operands afresh, and the last one's store happens.
[[gnu::always_inline]] inline void KernelBarrier() { asm volatile("" ::: "memory"); }

// Runs Operations::Apply<op, j> for the 32 operations j = 0..31 in order, as
// straight-line code: operation j takes elements 2j and 2j+1 and stores its
// result to results[j * stride]. A stride of 0 makes every operation
// overwrite the one sink, as the timed loop does; a stride of 1 keeps them.
template <class Operations, class Operand, class Result, std::size_t... J>
[[gnu::always_inline]] inline void RunPassSteps(const std::array<Operand, 64>& operands,
                                                Result* results, std::size_t stride,
                                                std::index_sequence<J...>) {
  (Operations::template Apply<OperationOfStep(J), J>(operands, results[J * stride]), ...);
}

// The evidence of a timed loop's work: each pass adds one to a count held in
// a register, by an instruction the compiler must keep and cannot merge with
// another pass's, so a loop that skips, stops early or repeats passes (a
// careless edit, a translator that mis-executes the loop) returns a count
// other than the passes asked for. It reads and writes nothing else, so the
// kernel computes what it computed without it. The count is asked for in
// %ebx, which none of the kernels' own instructions name. In %eax (the
// compiler's choice otherwise, for the return value) a write of the whole
// register once a pass would break the chain that the 16-bit kernel's
// partial writes of %ax carry from pass to pass, and that loop would run
// faster than the same instructions without the count.
[[gnu::always_inline]] inline void CountPass(std::int32_t& passes_run) {
  asm volatile("addl $1, %0" : "+b"(passes_run) : : "cc");
}

// One pass of the 32 operations, counted in passes_run.
template <class Operations, class Operand, class Result>
[[gnu::always_inline]] inline void RunPass(const std::array<Operand, 64>& operands, Result* results,
                                           std::size_t stride, std::int32_t& passes_run) {
  RunPassSteps<Operations>(operands, results, stride, std::make_index_sequence<32>{});
  CountPass(passes_run);
}

// Every result of one pass, kept.
template <class Operations, class Operand, class Result>
[[gnu::always_inline]] inline std::array<Result, 32> KeepPassResults(
    const std::array<Operand, 64>& operands) {
  std::array<Result, 32> results{};
  std::int32_t passes_run = 0;
  RunPass<Operations>(operands, results.data(), 1, passes_run);
  return results;
}

// The assembly operations address both operands as constant offsets from the
// array's start ("%c[left](%[base])"), and name the whole array as a memory
// input so that the compiler keeps it up to date. One base register serves
// all 64 operands; giving each operand its own memory operand instead makes
// the compiler keep 64 addresses, most of them spilled to the stack.
template <class Operand, std::size_t J>
inline constexpr std::size_t kLeftOffset = 2 * J * sizeof(Operand);
template <class Operand, std::size_t J>
inline constexpr std::size_t kRightOffset = (2 * J + 1) * sizeof(Operand);

// --- 16-bit integers: the processor's 16-bit instructions. -------------------

struct Int16Operations {
  template <PassOperation Op, std::size_t J>
  [[gnu::always_inline]] static void Apply(const std::array<std::int16_t, 64>& operands,
                                           std::int16_t& out) {
    constexpr std::size_t left = kLeftOffset<std::int16_t, J>;
    constexpr std::size_t right = kRightOffset<std::int16_t, J>;
    if constexpr (Op == PassOperation::Add) {
      asm volatile(
          "movw %c[left](%[base]), %%ax\n\taddw %c[right](%[base]), %%ax\n\tmovw %%ax, %[out]"
          : [out] "=m"(out)
          : [base] "r"(operands.data()), [left] "i"(left), [right] "i"(right), "m"(operands)
          : "ax", "cc");
    } else if constexpr (Op == PassOperation::Subtract) {
      asm volatile(
          "movw %c[left](%[base]), %%ax\n\tsubw %c[right](%[base]), %%ax\n\tmovw %%ax, %[out]"
          : [out] "=m"(out)
          : [base] "r"(operands.data()), [left] "i"(left), [right] "i"(right), "m"(operands)
          : "ax", "cc");
    } else if constexpr (Op == PassOperation::Multiply) {
      asm volatile(
          "movw %c[left](%[base]), %%ax\n\timulw %c[right](%[base]), %%ax\n\tmovw %%ax, %[out]"
          : [out] "=m"(out)
          : [base] "r"(operands.data()), [left] "i"(left), [right] "i"(right), "m"(operands)
          : "ax", "cc");
    } else {
      // DX:AX divided by the operand: the 16-bit division, truncating toward zero.
      asm volatile(
          "movw %c[left](%[base]), %%ax\n\tcwtd\n\tidivw %c[right](%[base])\n\tmovw %%ax, %[out]"
          : [out] "=m"(out)
          : [base] "r"(operands.data()), [left] "i"(left), [right] "i"(right), "m"(operands)
          : "ax", "dx", "cc");
    }
  }
};

// --- 32-bit integers. ----------------------------------------------------------

struct Int32Operations {
  template <PassOperation Op, std::size_t J>
  [[gnu::always_inline]] static void Apply(const std::array<std::int32_t, 64>& operands,
                                           std::int32_t& out) {
    constexpr std::size_t left = kLeftOffset<std::int32_t, J>;
    constexpr std::size_t right = kRightOffset<std::int32_t, J>;
    if constexpr (Op == PassOperation::Add) {
      asm volatile(
          "movl %c[left](%[base]), %%eax\n\taddl %c[right](%[base]), %%eax\n\tmovl %%eax, %[out]"
          : [out] "=m"(out)
          : [base] "r"(operands.data()), [left] "i"(left), [right] "i"(right), "m"(operands)
          : "eax", "cc");
    } else if constexpr (Op == PassOperation::Subtract) {
      asm volatile(
          "movl %c[left](%[base]), %%eax\n\tsubl %c[right](%[base]), %%eax\n\tmovl %%eax, %[out]"
          : [out] "=m"(out)
          : [base] "r"(operands.data()), [left] "i"(left), [right] "i"(right), "m"(operands)
          : "eax", "cc");
    } else if constexpr (Op == PassOperation::Multiply) {
      asm volatile(
          "movl %c[left](%[base]), %%eax\n\timull %c[right](%[base]), %%eax\n\tmovl %%eax, %[out]"
          : [out] "=m"(out)
          : [base] "r"(operands.data()), [left] "i"(left), [right] "i"(right), "m"(operands)
          : "eax", "cc");
    } else {
      asm volatile(
          "movl %c[left](%[base]), %%eax\n\tcltd\n\tidivl %c[right](%[base])\n\tmovl %%eax, %[out]"
          : [out] "=m"(out)
          : [base] "r"(operands.data()), [left] "i"(left), [right] "i"(right), "m"(operands)
          : "eax", "edx", "cc");
    }
  }
};

// --- 6-byte reals: widen both, one operation in the 80-bit unit, narrow. ------

template <PassOperation Op>
[[gnu::always_inline]] inline Ext80 Ext80Arithmetic(Ext80 a, Ext80 b) {
  if constexpr (Op == PassOperation::Add) return a + b;
  if constexpr (Op == PassOperation::Subtract) return a - b;
  if constexpr (Op == PassOperation::Multiply) return a * b;
  if constexpr (Op == PassOperation::Divide) return a / b;
}

struct Real48Operations {
  template <PassOperation Op, std::size_t J>
  [[gnu::always_inline]] static void Apply(const std::array<Real48, 64>& operands, Real48& out) {
    // The barriers on both sides keep each operation's loads, arithmetic and
    // store within the operation, so nothing is carried from one to the next
    // and no store is left out.
    KernelBarrier();
    out = Ext80ToReal48(
        Ext80Arithmetic<Op>(Real48ToExt80(operands[2 * J]), Real48ToExt80(operands[2 * J + 1])));
    KernelBarrier();
  }
};

// --- 64-bit integers through the 80-bit unit: integer load, rounding store. ---

// After the two loads st(1) holds the left operand and st the right one. In
// AT&T syntax "fsubrp" and "fdivrp" are the popping forms that compute
// st(1) - st and st(1) / st, left op right.
struct Comp64Operations {
  template <PassOperation Op, std::size_t J>
  [[gnu::always_inline]] static void Apply(const std::array<std::int64_t, 64>& operands,
                                           std::int64_t& out) {
    constexpr std::size_t left = kLeftOffset<std::int64_t, J>;
    constexpr std::size_t right = kRightOffset<std::int64_t, J>;
    if constexpr (Op == PassOperation::Add) {
      asm volatile(
          "fildll %c[left](%[base])\n\tfildll %c[right](%[base])\n\tfaddp\n\tfistpll %[out]"
          : [out] "=m"(out)
          : [base] "r"(operands.data()), [left] "i"(left), [right] "i"(right), "m"(operands)
          : "st", "st(1)");
    } else if constexpr (Op == PassOperation::Subtract) {
      asm volatile(
          "fildll %c[left](%[base])\n\tfildll %c[right](%[base])\n\tfsubrp\n\tfistpll %[out]"
          : [out] "=m"(out)
          : [base] "r"(operands.data()), [left] "i"(left), [right] "i"(right), "m"(operands)
          : "st", "st(1)");
    } else if constexpr (Op == PassOperation::Multiply) {
      asm volatile(
          "fildll %c[left](%[base])\n\tfildll %c[right](%[base])\n\tfmulp\n\tfistpll %[out]"
          : [out] "=m"(out)
          : [base] "r"(operands.data()), [left] "i"(left), [right] "i"(right), "m"(operands)
          : "st", "st(1)");
    } else {
      asm volatile(
          "fildll %c[left](%[base])\n\tfildll %c[right](%[base])\n\tfdivrp\n\tfistpll %[out]"
          : [out] "=m"(out)
          : [base] "r"(operands.data()), [left] "i"(left), [right] "i"(right), "m"(operands)
          : "st", "st(1)");
    }
  }
};

// --- 80-bit reals: ten-byte loads and stores. ---------------------------------

struct Ext80Operations {
  template <PassOperation Op, std::size_t J>
  [[gnu::always_inline]] static void Apply(const std::array<Ext80, 64>& operands, Ext80& out) {
    constexpr std::size_t left = kLeftOffset<Ext80, J>;
    constexpr std::size_t right = kRightOffset<Ext80, J>;
    if constexpr (Op == PassOperation::Add) {
      asm volatile("fldt %c[left](%[base])\n\tfldt %c[right](%[base])\n\tfaddp\n\tfstpt %[out]"
                   : [out] "=m"(out)
                   : [base] "r"(operands.data()), [left] "i"(left), [right] "i"(right),
                     "m"(operands)
                   : "st", "st(1)");
    } else if constexpr (Op == PassOperation::Subtract) {
      asm volatile("fldt %c[left](%[base])\n\tfldt %c[right](%[base])\n\tfsubrp\n\tfstpt %[out]"
                   : [out] "=m"(out)
                   : [base] "r"(operands.data()), [left] "i"(left), [right] "i"(right),
                     "m"(operands)
                   : "st", "st(1)");
    } else if constexpr (Op == PassOperation::Multiply) {
      asm volatile("fldt %c[left](%[base])\n\tfldt %c[right](%[base])\n\tfmulp\n\tfstpt %[out]"
                   : [out] "=m"(out)
                   : [base] "r"(operands.data()), [left] "i"(left), [right] "i"(right),
                     "m"(operands)
                   : "st", "st(1)");
    } else {
      asm volatile("fldt %c[left](%[base])\n\tfldt %c[right](%[base])\n\tfdivrp\n\tfstpt %[out]"
                   : [out] "=m"(out)
                   : [base] "r"(operands.data()), [left] "i"(left), [right] "i"(right),
                     "m"(operands)
                   : "st", "st(1)");
    }
  }
};

// Every result of one pass over the data, in operation order, for tests,
// --verify and --dump; the numeric kernels' data are left as they are.
std::array<std::int16_t, 32> PassResults(const Int16Data& data);
std::array<std::int32_t, 32> PassResults(const Int32Data& data);
std::array<Real48, 32> PassResults(const Real48Data& data);
std::array<std::int64_t, 32> PassResults(const Comp64Data& data);
std::array<Ext80, 32> PassResults(const Ext80Data& data);
// The string kernel's loop changes its own data, so this runs one pass on
// them in place: the eight concatenations and the eight copies, then texts
// 25 to 32 after their deletions and texts 34, 36 ... 48 after their
// insertions.
std::array<BoundedString<80>, 32> PassResults(StringData& data);

}  // namespace quibex
