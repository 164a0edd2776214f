#pragma once

// The value of an asynchronous cell: loading (possibly with the previous data), data or error.

#include "cells/errors.h"

#include <concepts>
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>

namespace cells {

namespace detail {

template <class T>
concept EqualityComparable = requires(const T& a, const T& b) {
    { a == b } -> std::convertible_to<bool>;
};

template <class T> bool sameValue(const T& a, const T& b) {
    if constexpr (EqualityComparable<T>)
        return static_cast<bool>(a == b);
    else
        return false;
}

} // namespace detail

// The state of an asynchronous cell: loading (possibly with the previous data), data or error.
template <class T> class AsyncValue {
public:
    struct Loading {};

    AsyncValue() : m_state(Loading{}) {}
    static AsyncValue loading() { return AsyncValue(); }
    // Loading again after `before`: its data (or the data it still kept) stays available as previous().
    static AsyncValue refreshing(AsyncValue&& before) {
        AsyncValue v;
        if (auto* data = std::get_if<T>(&before.m_state))
            v.m_previous.emplace(std::move(*data));
        else if (before.m_previous)
            v.m_previous = std::move(before.m_previous);
        return v;
    }
    static AsyncValue data(T value) {
        AsyncValue v;
        v.m_state.template emplace<T>(std::move(value));
        return v;
    }
    static AsyncValue error(CaughtError err) {
        AsyncValue v;
        v.m_state = std::move(err);
        return v;
    }

    // A computation is running (with or without previous data).
    bool isLoading() const { return std::holds_alternative<Loading>(m_state); }
    // Loading, with the data of the previous computation still available.
    bool isRefreshing() const { return isLoading() && m_previous.has_value(); }
    // The latest computation finished with data.
    bool hasData() const { return std::holds_alternative<T>(m_state); }
    // The latest computation failed.
    bool hasError() const { return std::holds_alternative<CaughtError>(m_state); }

    // The data; rethrows the error in the error state and throws std::logic_error while loading.
    const T& value() const {
        if (auto* v = std::get_if<T>(&m_state))
            return *v;
        if (auto* e = std::get_if<CaughtError>(&m_state))
            e->rethrow();
        throw std::logic_error("The cell is still loading");
    }
    T& value() { return const_cast<T&>(std::as_const(*this).value()); }
    // The data, or while loading the previous data; null otherwise.
    const T* valueOrNull() const {
        if (auto* v = std::get_if<T>(&m_state))
            return v;
        return previous();
    }
    // While loading, the data of the previous computation; null otherwise.
    const T* previous() const { return isLoading() && m_previous ? &*m_previous : nullptr; }
    const CaughtError& error() const { return std::get<CaughtError>(m_state); }

    // Calls exactly one of the three handlers.
    template <class L, class D, class E> auto when(L&& onLoading, D&& onData, E&& onError) const {
        if (auto* v = std::get_if<T>(&m_state))
            return onData(*v);
        if (auto* e = std::get_if<CaughtError>(&m_state))
            return onError(*e);
        return onLoading();
    }

    // Two errors are never equal: each failure is news.
    bool operator==(const AsyncValue& other) const requires detail::EqualityComparable<T> {
        if (m_state.index() != other.m_state.index())
            return false;
        if (auto* v = std::get_if<T>(&m_state))
            return static_cast<bool>(*v == std::get<T>(other.m_state));
        if (hasError())
            return false;
        return m_previous.has_value() == other.m_previous.has_value() &&
               (!m_previous || static_cast<bool>(*m_previous == *other.m_previous));
    }

private:
    std::variant<Loading, T, CaughtError> m_state;
    std::optional<T> m_previous;
};

} // namespace cells
