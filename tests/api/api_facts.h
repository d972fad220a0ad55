// Expands the lists of api_names.h into facts, against whichever headers the
// including file has included before it.
#pragma once

#include <bit>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "api_names.h"

namespace zbk::test::facts {

// A floating-point value becomes its 16 hex digits, so that 1.0 gives 0x3FF0000000000000, +0 and
// -0 differ, and equal NaNs match. The bit_cast compiles only for types of 8 bytes. Other types
// are widened to long long.
template <class T>
std::string value_text(T v) {
  char text[64];
  if constexpr (std::is_floating_point_v<T>) {
    std::snprintf(text, sizeof text, "0x%016" PRIX64, std::bit_cast<uint64_t>(v));
  } else {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
  }
  return text;
}

// The text of %p is implementation-defined and addresses vary between runs, so compare these
// strings only within one process.
inline std::string address_text(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

}  // namespace zbk::test::facts

// Taking the address also makes the linker resolve the name. An overloaded function would not
// compile here, since decltype and & need a single one.
#define ZBK_API_FACT_FUNCTION(id)                                              \
  f["function " #id] = std::string(typeid(decltype(::zbk::id)).name()) + " " + \
                       ::zbk::test::facts::address_text(reinterpret_cast<const void*>(&::zbk::id));
#define ZBK_API_FACT_CONSTANT(id)                                                                \
  f["constant " #id] = std::string(typeid(std::remove_cv_t<decltype(::zbk::id)>).name()) + " " + \
                       ::zbk::test::facts::value_text(::zbk::id);
#define ZBK_API_FACT_MEMBER(record, id) \
  f["member " #record "." #id] =        \
      std::string(typeid(decltype(::zbk::record::id)).name()) + " " + std::to_string(offsetof(::zbk::record, id));
#define ZBK_API_FACT_RECORD(record) \
  f["record " #record] = std::to_string(sizeof(::zbk::record)) + " " + std::to_string(alignof(::zbk::record));

// The fact macros write to the local named f. Their key prefixes keep a function and a record of
// the same name from overwriting each other.
#define ZBK_API_FACTS(fn)                    \
  ::zbk::test::api_facts fn() {              \
    ::zbk::test::api_facts f;                \
    ZBK_API_FUNCTIONS(ZBK_API_FACT_FUNCTION) \
    ZBK_API_CONSTANTS(ZBK_API_FACT_CONSTANT) \
    ZBK_API_MEMBERS(ZBK_API_FACT_MEMBER)     \
    ZBK_API_RECORDS(ZBK_API_FACT_RECORD)     \
    return f;                                \
  }
