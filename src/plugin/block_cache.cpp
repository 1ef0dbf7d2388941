#include "plugin/block_cache.h"

namespace {

// What an entry costs beyond its bytes: list and index nodes, the vector.
constexpr uint64_t kEntryOverhead = 128;

uint64_t Mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h;
}

}  // namespace

uint64_t BlockCache::DefaultBudget() { return sizeof(void*) >= 8 ? uint64_t(512) << 20 : uint64_t(128) << 20; }

BlockCache& BlockCache::Global() {
  static BlockCache cache;
  return cache;
}

BlockCache::BlockCache() : budget_(DefaultBudget()) {}

std::size_t BlockCache::KeyHash::operator()(const BlockKey& k) const {
  uint64_t h = Mix(k.owner, k.kind);
  h = Mix(h, k.plane);
  h = Mix(h, k.a);
  h = Mix(h, k.b);
  h = Mix(h, k.c);
  return std::size_t(h ^ (h >> 32));
}

uint64_t BlockCache::NewOwner() {
  std::lock_guard<std::mutex> lock(mutex_);
  return nextOwner_++;
}

KeptBytes BlockCache::Find(const BlockKey& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = index_.find(key);
  if (it == index_.end()) return nullptr;
  lru_.splice(lru_.begin(), lru_, it->second);
  return it->second->bytes;
}

void BlockCache::Insert(const BlockKey& key, KeptBytes bytes) {
  if (!bytes) return;
  const uint64_t cost = uint64_t(bytes->size()) + kEntryOverhead;
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = index_.find(key);
  if (it != index_.end()) {
    kept_ -= it->second->cost;
    lru_.erase(it->second);
    index_.erase(it);
  }
  if (cost > budget_) return;
  EvictTo(budget_ - cost);
  lru_.push_front(Entry{key, std::move(bytes), cost});
  index_.emplace(key, lru_.begin());
  kept_ += cost;
}

void BlockCache::DropOwner(uint64_t owner) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = lru_.begin(); it != lru_.end();) {
    if (it->key.owner != owner) {
      ++it;
      continue;
    }
    kept_ -= it->cost;
    index_.erase(it->key);
    it = lru_.erase(it);
  }
}

void BlockCache::SetBudget(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  budget_ = bytes;
  EvictTo(budget_);
}

uint64_t BlockCache::Budget() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return budget_;
}

uint64_t BlockCache::BytesKept() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return kept_;
}

void BlockCache::EvictTo(uint64_t limit) {
  while (kept_ > limit && !lru_.empty()) {
    Entry& last = lru_.back();
    kept_ -= last.cost;
    index_.erase(last.key);
    lru_.pop_back();
  }
}
