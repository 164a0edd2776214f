#pragma once

// A map that keeps its keys in insertion order (JSON objects are written in that order). Replacing the
// value of an existing key keeps the key's place. Keys need std::hash and ==.

#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorvane::serialization {

template <class K, class V> class OrderedMap {
public:
    using key_type = K;
    using mapped_type = V;
    using value_type = std::pair<K, V>;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<value_type> entries) {
        for (const auto& [k, v] : entries)
            insertOrAssign(k, v);
    }

    // Sets the value of `key`; a new key goes to the end, an existing one keeps its place.
    V& insertOrAssign(K key, V value) {
        if (auto it = m_index.find(key); it != m_index.end()) {
            m_entries[it->second].second = std::move(value);
            return m_entries[it->second].second;
        }
        m_index.emplace(key, m_entries.size());
        m_entries.emplace_back(std::move(key), std::move(value));
        return m_entries.back().second;
    }
    V& operator[](const K& key) {
        if (V* v = find(key))
            return *v;
        return insertOrAssign(key, V{});
    }
    V* find(const K& key) {
        auto it = m_index.find(key);
        return it == m_index.end() ? nullptr : &m_entries[it->second].second;
    }
    const V* find(const K& key) const {
        auto it = m_index.find(key);
        return it == m_index.end() ? nullptr : &m_entries[it->second].second;
    }
    bool contains(const K& key) const { return m_index.count(key) != 0; }
    bool erase(const K& key) {
        auto it = m_index.find(key);
        if (it == m_index.end())
            return false;
        const std::size_t pos = it->second;
        m_index.erase(it);
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(pos));
        for (auto& [k, i] : m_index)
            if (i > pos)
                --i;
        return true;
    }
    void clear() {
        m_entries.clear();
        m_index.clear();
    }

    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }
    const std::vector<value_type>& entries() const { return m_entries; }

    // Equal when they hold the same entries in the same order.
    bool operator==(const OrderedMap& other) const { return m_entries == other.m_entries; }

private:
    std::vector<value_type> m_entries;
    std::unordered_map<K, std::size_t> m_index;
};

} // namespace quorvane::serialization
