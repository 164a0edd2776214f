#pragma once

// DecodedValue: a type-erased decoded value, the result of decoding by a runtime type name or by
// class name. It is either null or holds one value of a supported type.
//
//   auto v = protocol.decodeWithType(body);
//   if (auto e = v.exception()) std::rethrow_exception(e);   // a SerializableException record
//   const SessionLogResult* r = v.get<SessionLogResult>();   // nullptr when it holds something else
//   SessionLogResult owned = std::move(v).take<SessionLogResult>();  // TypeError when it does not fit
//   std::string json = v.encode();

#include "serialization/encode.h"
#include "serialization/errors.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>

namespace quorvane::serialization {

class DecodedValue {
public:
    DecodedValue() = default; // null
    DecodedValue(const DecodedValue& other) : m_holder(other.m_holder ? other.m_holder->clone() : nullptr) {}
    DecodedValue(DecodedValue&&) noexcept = default;
    DecodedValue& operator=(const DecodedValue& other) {
        if (this != &other)
            m_holder = other.m_holder ? other.m_holder->clone() : nullptr;
        return *this;
    }
    DecodedValue& operator=(DecodedValue&&) noexcept = default;

    template <class T> static DecodedValue of(T value) {
        using U = std::remove_cvref_t<T>;
        DecodedValue v;
        if constexpr (isOptional<U>) {
            if (value)
                v.m_holder = std::make_unique<Holder<typename U::value_type>>(std::move(*value));
        } else {
            v.m_holder = std::make_unique<Holder<U>>(std::move(value));
        }
        return v;
    }

    bool isNull() const { return !m_holder; }
    // The held value's type name ("SessionLogResult", "List<LogEntry>", "int"), or "Null".
    std::string typeName() const { return m_holder ? m_holder->typeName() : "Null"; }

    template <class T> bool is() const { return m_holder && m_holder->type() == typeid(T); }
    template <class T> const T* get() const {
        return is<T>() ? &static_cast<const Holder<T>*>(m_holder.get())->value : nullptr;
    }
    template <class T> T* get() {
        return is<T>() ? &static_cast<Holder<T>*>(m_holder.get())->value : nullptr;
    }

    // Moves the value out as T; std::optional<U> accepts null. TypeError when the value does not fit.
    template <class T> T take() && {
        if constexpr (isOptional<T>) {
            if (!m_holder)
                return std::nullopt;
            return T(std::move(*this).template take<typename T::value_type>());
        } else {
            if (T* p = get<T>())
                return std::move(*p);
            throw TypeError("expected " + serialization::typeName<T>() + ", found " + typeName());
        }
    }

    // The held value as an exception pointer when it is a SerializableException record, else null.
    std::exception_ptr exception() const { return m_holder ? m_holder->exception() : nullptr; }
    // Throws the held record when it is a SerializableException; otherwise does nothing.
    void rethrowIfException() const {
        if (auto e = exception())
            std::rethrow_exception(e);
    }

    void write(JsonWriter& w) const {
        if (m_holder)
            m_holder->write(w);
        else
            w.null();
    }
    std::string encode() const {
        std::string out;
        JsonWriter w(out);
        write(w);
        return out;
    }

private:
    struct Concept {
        virtual ~Concept() = default;
        virtual std::unique_ptr<Concept> clone() const = 0;
        virtual const std::type_info& type() const = 0;
        virtual std::string typeName() const = 0;
        virtual void write(JsonWriter& w) const = 0;
        virtual std::exception_ptr exception() const = 0;
    };
    template <class T> struct Holder final : Concept {
        explicit Holder(T v) : value(std::move(v)) {}
        std::unique_ptr<Concept> clone() const override { return std::make_unique<Holder>(value); }
        const std::type_info& type() const override { return typeid(T); }
        std::string typeName() const override { return serialization::typeName<T>(); }
        void write(JsonWriter& w) const override { writeAny(w, value); }
        std::exception_ptr exception() const override {
            if constexpr (std::is_base_of_v<SerializableException, T>)
                return std::make_exception_ptr(value);
            else
                return nullptr;
        }
        T value;
    };

    std::unique_ptr<Concept> m_holder;
};

inline void writeValue(JsonWriter& w, const DecodedValue& v) {
    v.write(w);
}

} // namespace quorvane::serialization
