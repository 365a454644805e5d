#pragma once
// One visitor from several lambdas: std::visit(Overloaded{[](const A&) {...}, [](const B&) {...}}, v).

namespace zelvo {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

}  // namespace zelvo
