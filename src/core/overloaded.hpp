#pragma once
// One visitor from several lambdas: std::visit(Overloaded{[](const A&) {...}, [](const B&) {...}}, v).

namespace zelvo {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Spelled out for compilers without class template argument deduction for aggregates (the
// fuzzing build's clang).
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace zelvo
