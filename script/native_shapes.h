// The most common shape of a native, written once: evaluate one operand per parameter of an engine function,
// in operand order (operand 0 first, as every native does), convert each to the parameter's type, call the
// function, and answer by its result type. Natives with any other order, a variable operand count, or work
// between two operands' evaluations are written out by hand.
//
//   parameter   float: the value; int32_t: the value truncated toward zero; Addr: the operand's address;
//               const char*: the text at that address; T*: the record at that address (null stays null)
//   result      void: TRUE; bool: TRUE or FALSE; int32_t or float: that value; Addr or T*: a reference to it
//
//   registerNative(N, "name", plainNative<engineFunction>);
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "base/address_space.h"
#include "script/interpreter.h"

namespace native_shapes {

template <class T>
T operandAs(const Addr* slot, int i) {
  if constexpr (std::is_same_v<T, float>) {
    return operandFloat(slot, i);
  } else if constexpr (std::is_same_v<T, int32_t>) {
    return operandInt(slot, i);
  } else if constexpr (std::is_same_v<T, Addr>) {
    return operandAddr(slot, i);
  } else {
    static_assert(std::is_pointer_v<T>, "a plain native's parameters are float, int32_t, Addr or pointers");
    return toPtr<std::remove_pointer_t<T>>(operandAddr(slot, i));
  }
}

template <class R>
void answer(Addr* slot, Addr* tempTop, R r) {
  if constexpr (std::is_same_v<R, bool>) {
    returnBool(slot, tempTop, r);
  } else if constexpr (std::is_same_v<R, int32_t>) {
    returnValue(slot, tempTop, static_cast<float>(r));
  } else if constexpr (std::is_same_v<R, float>) {
    returnValue(slot, tempTop, r);
  } else if constexpr (std::is_same_v<R, Addr>) {
    returnReference(slot, r);
  } else {
    static_assert(std::is_pointer_v<R>, "a plain native answers void, bool, int32_t, float, Addr or a pointer");
    returnReference(slot, r ? addrOf(r) : 0);
  }
}

template <class F>
struct Shape;

template <class R, class... A>
struct Shape<R (*)(A...)> {
  static constexpr size_t arity = sizeof...(A);
  template <auto F, size_t... I>
  static Addr call(Addr* slot, Addr* tempTop, Addr cursor, std::index_sequence<I...>) {
    cursor = evalOperands(slot, tempTop, cursor, static_cast<int>(sizeof...(A)));
    if constexpr (std::is_void_v<R>) {
      F(operandAs<A>(slot, static_cast<int>(I))...);
      returnBool(slot, tempTop, true);
    } else {
      answer<R>(slot, tempTop, F(operandAs<A>(slot, static_cast<int>(I))...));
    }
    return cursor;
  }
};

}  // namespace native_shapes

template <auto F>
Addr plainNative(Addr* slot, Addr* tempTop, Addr cursor) {
  using S = native_shapes::Shape<decltype(F)>;
  return S::template call<F>(slot, tempTop, cursor, std::make_index_sequence<S::arity>{});
}
