// The library emscripten brings is older than the compiler: what the show's
// code uses of C++20 and that library lacks. Included before every source of
// the web build (the compiler's -include).
#pragma once
#include <version>

#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept
{
    static_assert(sizeof(To) == sizeof(From));
    return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
