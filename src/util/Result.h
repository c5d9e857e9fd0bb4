#pragma once

#include <QString>

#include <utility>
#include <variant>

// What an operation gives back: its value, or the reason it has none. (The standard's
// std::expected needs a later language version than the one this program builds with.)
template <typename T, typename R = QString> class CResult {
public:
    static CResult Value(T value) { return CResult(std::in_place_index<0>, std::move(value)); }
    static CResult Reason(R reason) { return CResult(std::in_place_index<1>, std::move(reason)); }

    bool HasValue() const { return m_held.index() == 0; }
    explicit operator bool() const { return HasValue(); }
    // Only when HasValue().
    T& Value() & { return std::get<0>(m_held); }
    const T& Value() const& { return std::get<0>(m_held); }
    T&& Value() && { return std::get<0>(std::move(m_held)); }
    // Only when !HasValue().
    const R& Reason() const { return std::get<1>(m_held); }

private:
    template <std::size_t I, typename V>
    CResult(std::in_place_index_t<I> which, V&& held) : m_held(which, std::forward<V>(held)) {}

    std::variant<T, R> m_held;
};
