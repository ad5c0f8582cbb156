#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <utility>
#include <vector>

// The string-keyed hash table whose iteration order the engine's files and
// shutdown order depend on: h := 5h + c over signed characters (32-bit
// unsigned), buckets walked in ascending order, the newest key first within
// a bucket. Keys compare exactly.
inline std::uint32_t HashName(const std::string& name)
{
    std::uint32_t h = 0;
    for (char c : name)
        h = 5 * h + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
    return h;
}

// Buckets in effect for a requested count: the least of the table's primes
// that is not below the request (100 requested gives 193).
inline std::size_t EffectiveBucketCount(std::size_t requested)
{
    static const std::size_t primes[] = {53, 193, 389, 769, 1543, 3079, 6151, 12289, 24593, 49157, 98317};
    for (std::size_t prime : primes)
        if (prime >= requested)
            return prime;
    return primes[sizeof(primes) / sizeof(primes[0]) - 1];
}

template <typename Value> class HashTable {
public:
    using Entry = std::pair<std::string, Value>;

    explicit HashTable(std::size_t requestedBuckets = 100) : m_buckets(EffectiveBucketCount(requestedBuckets)) {}

    std::size_t BucketCount() const { return m_buckets.size(); }
    std::size_t Size() const { return m_size; }
    bool Empty() const { return m_size == 0; }

    Value* Find(const std::string& key)
    {
        for (Entry& entry : Bucket(key))
            if (entry.first == key)
                return &entry.second;
        return nullptr;
    }
    const Value* Find(const std::string& key) const { return const_cast<HashTable*>(this)->Find(key); }

    // The entry for `key`, created (default value, at the head of its bucket) if missing.
    Value& operator[](const std::string& key)
    {
        if (Value* found = Find(key))
            return *found;
        auto& bucket = Bucket(key);
        bucket.emplace_front(key, Value());
        ++m_size;
        return bucket.front().second;
    }

    bool Erase(const std::string& key)
    {
        auto& bucket = Bucket(key);
        for (auto it = bucket.begin(); it != bucket.end(); ++it) {
            if (it->first == key) {
                bucket.erase(it);
                --m_size;
                return true;
            }
        }
        return false;
    }

    void Clear()
    {
        for (auto& bucket : m_buckets)
            bucket.clear();
        m_size = 0;
    }

    // Visits every entry in the table's iteration order.
    template <typename Visitor> void ForEach(Visitor&& visit)
    {
        for (auto& bucket : m_buckets)
            for (Entry& entry : bucket)
                visit(entry.first, entry.second);
    }
    template <typename Visitor> void ForEach(Visitor&& visit) const
    {
        for (const auto& bucket : m_buckets)
            for (const Entry& entry : bucket)
                visit(entry.first, entry.second);
    }

    // The keys in iteration order.
    std::vector<std::string> Keys() const
    {
        std::vector<std::string> keys;
        keys.reserve(m_size);
        ForEach([&](const std::string& key, const Value&) { keys.push_back(key); });
        return keys;
    }

private:
    std::list<Entry>& Bucket(const std::string& key) { return m_buckets[HashName(key) % m_buckets.size()]; }

    std::vector<std::list<Entry>> m_buckets;
    std::size_t m_size = 0;
};
