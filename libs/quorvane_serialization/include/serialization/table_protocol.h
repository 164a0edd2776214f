#pragma once

// Building blocks of a package's Protocol: a table of decoding rules by type name, and TableProtocol,
// a SerializationManager that decodes the types in its table and falls back to the base rules.
//
//   class Protocol final : public serialization::TableProtocol {
//       Protocol() { addClass<LogEntry>(); addType<std::vector<LogEntry>>(); ... }
//   };
//
// addClass<T>() registers T and its nullable form as decodable types and T's name as a class name of
// class-name wrappers. The template members are instantiated where serialization/json_read.h is
// included (the Protocol's source file).

#include "serialization/serialization_manager.h"
#include "serialization/type_name.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::serialization {

// Reads a value of type T into a DecodedValue (null for a null std::optional); defined in json_read.h.
template <class T> DecodedValue readDecoded(const simdjson::dom::element& e);

class TypeTable {
public:
    using Reader = DecodedValue (*)(const simdjson::dom::element&);

    template <class T> void add() { m_readers.insert_or_assign(typeName<T>(), &readDecoded<T>); }
    // T and its nullable form.
    template <class T> void addWithNullable() {
        add<T>();
        add<std::optional<T>>();
    }
    Reader find(std::string_view name) const {
        auto it = m_readers.find(name);
        return it == m_readers.end() ? nullptr : it->second;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : m_readers)
            out.push_back(entry.first);
        return out;
    }

private:
    std::map<std::string, Reader, std::less<>> m_readers;
};

class TableProtocol : public SerializationManager {
public:
    using SerializationManager::deserializeByClassName;

    // Its own types first, then fallbackDeserialize.
    DecodedValue deserialize(const simdjson::dom::element& data, std::string_view type) const override;
    // One of its class names: deserialize of the data with that type; otherwise the base rules.
    DecodedValue deserializeByClassName(std::string_view className,
                                        const simdjson::dom::element& data) const override;
    std::vector<std::string> ownTypeNames() const override { return m_types.names(); }
    // The class names of its records and enums, sorted.
    std::vector<std::string> classNames() const { return {m_classNames.begin(), m_classNames.end()}; }

protected:
    TableProtocol() = default;

    // What deserialize does with a type that is not in the table: the base rules.
    virtual DecodedValue fallbackDeserialize(const simdjson::dom::element& data,
                                             std::string_view type) const {
        return SerializationManager::deserialize(data, type);
    }

    template <class T> void addClass() {
        m_types.addWithNullable<T>();
        m_classNames.insert(typeName<T>());
    }
    template <class T> void addType() { m_types.add<T>(); }

private:
    TypeTable m_types;
    std::set<std::string, std::less<>> m_classNames;
};

} // namespace quorvane::serialization
