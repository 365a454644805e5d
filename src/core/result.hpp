#pragma once
// Failures are values: operations return std::expected<T, ModuleError>.
// TRY returns the error to the caller or yields the value; TRY_MAP converts the error first.
// Use them on calls, not on named variables: they move from their argument.
#include <expected>
#include <utility>

#define ZV_CONCAT_INNER(a, b) a##b
#define ZV_CONCAT(a, b) ZV_CONCAT_INNER(a, b)
#define ZV_TRY_IMPL(tmp, expr, ...)                                      \
    __extension__({                                                      \
        auto&& tmp = (expr);                                             \
        if (!tmp.has_value()) [[unlikely]]                               \
            return std::unexpected(__VA_ARGS__(std::move(tmp).error())); \
        *std::move(tmp);                                                 \
    })
#define TRY(expr) ZV_TRY_IMPL(ZV_CONCAT(zv_try_, __COUNTER__), expr, )
#define TRY_MAP(expr, map) ZV_TRY_IMPL(ZV_CONCAT(zv_try_, __COUNTER__), expr, map)

// For std::expected<void, E>: returns the error or continues.
#define ZV_TRY_VOID_IMPL(tmp, expr, ...)                                 \
    do {                                                                 \
        auto&& tmp = (expr);                                             \
        if (!tmp.has_value()) [[unlikely]]                               \
            return std::unexpected(__VA_ARGS__(std::move(tmp).error())); \
    } while (false)
#define TRY_VOID(expr) ZV_TRY_VOID_IMPL(ZV_CONCAT(zv_try_, __COUNTER__), expr, )
#define TRY_VOID_MAP(expr, map) ZV_TRY_VOID_IMPL(ZV_CONCAT(zv_try_, __COUNTER__), expr, map)
