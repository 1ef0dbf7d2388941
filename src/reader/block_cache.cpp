/*
 * Keeps decoded blocks for every open raster under one byte budget: an LRU list with a hash index
 * over it, plus spare storage from blocks let go of, chained in a few buckets by size. Each change
 * runs under one mutex, and what leaves is moved into a Doomed declared before the lock, so it is
 * destroyed after the lock is released; a block's last reference calls Recycle, which takes the
 * mutex. Entries cost their bytes plus a fixed overhead, spare storage counts against the same
 * budget and goes first, and spare storage is held only while some owner is open.
 */
#include "reader/block_cache.h"

#include <new>

#include "base/wraps.h"
#include "reader/keep_policy.h"

namespace {

// What an entry costs beyond its bytes: list and index nodes, the block.
constexpr uint64_t kEntryOverhead = 128;

ZELTO_WRAPS_ON_PURPOSE uint64_t Mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h;
}

}  // namespace

// Storage from a cache goes back to it for reuse; a block with no cache frees its own.
ByteBlock::~ByteBlock() {
  if (reuse_ != nullptr) reuse_->Recycle(std::move(data_), size_);
}

// Spare storage is chained through its own first bytes, so it is freed as the byte arrays it was
// made as.
BlockCache::Doomed::~Doomed() {
  while (storage != nullptr) {
    SpareNode* next = storage->next;
    delete[] reinterpret_cast<uint8_t*>(storage);
    storage = next;
  }
}

uint64_t BlockCache::DefaultBudget() { return sizeof(void*) >= 8 ? uint64_t(512) << 20 : uint64_t(128) << 20; }

BlockCache& BlockCache::Global() {
  static BlockCache cache;
  return cache;
}

BlockCache::BlockCache() : budget_(DefaultBudget()) {}

// With the budget at zero, Recycle refuses any storage that comes back, since kept plus spare plus
// its size now always exceeds zero.
BlockCache::~BlockCache() {
  Doomed doomed;
  std::lock_guard<std::mutex> lock(mutex_);
  budget_ = 0;  // storage coming back now is freed
  doomed.entries.swap(lru_);
  index_.clear();
  DropSpare(&doomed);
  kept_ = 0;
}

std::size_t BlockCache::KeyHash::operator()(const BlockKey& k) const {
  uint64_t h = Mix(k.owner, k.kind);
  h = Mix(h, k.plane);
  h = Mix(h, k.row);
  h = Mix(h, k.across);
  h = Mix(h, k.acrossLast);
  // Folds the high half into the low half, so a 32-bit size_t still sees every field.
  return std::size_t(h ^ (h >> 32));
}

uint64_t BlockCache::NewOwner() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++openOwners_;
  return nextOwner_++;
}

void BlockCache::ReleaseOwner(uint64_t owner) noexcept {
  Doomed doomed;
  std::lock_guard<std::mutex> lock(mutex_);
  RemoveOwner(owner, &doomed);
  // Extra releases cannot take the count below zero; once no owner is open, spare storage is
  // dropped.
  if (openOwners_ > 0) --openOwners_;
  if (openOwners_ == 0) DropSpare(&doomed);
}

KeptBytes BlockCache::Find(const BlockKey& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = index_.find(key);
  if (it == index_.end()) return nullptr;
  // Splicing moves the node to the front without invalidating the iterator the index holds.
  lru_.splice(lru_.begin(), lru_, it->second);
  return it->second->bytes;
}

void BlockCache::Insert(const BlockKey& key, KeptBytes bytes) {
  if (!bytes) return;
  const uint64_t cost = uint64_t(bytes->size()) + kEntryOverhead;
  // Keeping is a saving, not a duty: short of memory, the bytes are simply
  // not kept. The list node is made before the lock is taken; what leaves
  // goes after it is given back.
  Doomed doomed;
  try {
    doomed.entries.push_back(Entry{key, std::move(bytes), cost});
  } catch (const std::bad_alloc&) {
    return;
  }
  // Example: budget 1000, kept 900, a 200-byte block costs 328, so eviction runs down to 672
  // before it is kept. An old entry under the same key is removed first, so its cost is not
  // counted.
  const auto node = doomed.entries.begin();
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = index_.find(key);
  if (it != index_.end()) Remove(it->second, &doomed);
  // The node is still in doomed, so it and its bytes are freed once the lock is released; the same
  // holds when emplace fails.
  if (cost > budget_) return;
  EvictTo(budget_ - cost, &doomed);
  try {
    index_.emplace(key, node);
  } catch (const std::bad_alloc&) {
    return;
  }
  lru_.splice(lru_.begin(), doomed.entries, node);
  kept_ += cost;
}

void BlockCache::DropOwner(uint64_t owner) noexcept {
  Doomed doomed;
  std::lock_guard<std::mutex> lock(mutex_);
  RemoveOwner(owner, &doomed);
}

void BlockCache::RemoveOwner(uint64_t owner, Doomed* doomed) noexcept {
  for (auto it = lru_.begin(); it != lru_.end();) {
    // Taken before Remove, which splices the node into doomed's list.
    const auto next = std::next(it);
    if (it->key.owner == owner) Remove(it, doomed);
    it = next;
  }
}

void BlockCache::DropAll() noexcept {
  Doomed doomed;
  std::lock_guard<std::mutex> lock(mutex_);
  while (!lru_.empty()) Remove(lru_.begin(), &doomed);
}

std::shared_ptr<ByteBlock> BlockCache::NewBlock(std::size_t size) {
  std::unique_ptr<uint8_t[]> data;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (SpareBucket& b : spare_) {
      if (b.size != size || b.head == nullptr) continue;
      SpareNode* node = b.head;
      b.head = node->next;
      spareBytes_ -= size;
      data.reset(reinterpret_cast<uint8_t*>(node));
      break;
    }
  }
  // Fresh storage is allocated outside the lock.
  if (!data) data.reset(new uint8_t[size]);
  return std::make_shared<ByteBlock>(size, std::move(data), this);
}

uint64_t BlockCache::SpareLimit() const { return openOwners_ == 0 ? 0 : SpareStorageLimit(budget_); }

void BlockCache::Recycle(std::unique_ptr<uint8_t[]> data, std::size_t size) noexcept {
  // Storage smaller than a pointer cannot hold the chain link.
  if (!data || size < sizeof(SpareNode)) return;  // freed on return
  std::lock_guard<std::mutex> lock(mutex_);
  if (spareBytes_ + size > SpareLimit() || kept_ + spareBytes_ + size > budget_) return;
  SpareBucket* bucket = nullptr;
  for (SpareBucket& b : spare_) {
    if (b.size == size) {
      bucket = &b;
      break;
    }
    // A bucket of the same size is preferred; else the first empty one is taken over for this
    // size.
    if (bucket == nullptr && b.head == nullptr) bucket = &b;
  }
  if (bucket == nullptr) return;  // no room for another size: freed
  bucket->size = size;
  auto* node = reinterpret_cast<SpareNode*>(data.release());
  node->next = bucket->head;
  bucket->head = node;
  spareBytes_ += size;
}

void BlockCache::SetBudget(uint64_t bytes) {
  Doomed doomed;
  std::lock_guard<std::mutex> lock(mutex_);
  budget_ = bytes;
  EvictTo(budget_, &doomed);
  if (spareBytes_ > SpareLimit()) DropSpare(&doomed);
}

uint64_t BlockCache::Budget() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return budget_;
}

uint64_t BlockCache::BytesKept() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return kept_;
}

uint64_t BlockCache::BytesSpare() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return spareBytes_;
}

void BlockCache::Remove(std::list<Entry>::iterator it, Doomed* doomed) noexcept {
  index_.erase(it->key);
  kept_ -= it->cost;
  doomed->entries.splice(doomed->entries.end(), lru_, it);
}

void BlockCache::DropSpare(Doomed* doomed) noexcept {
  for (SpareBucket& b : spare_) {
    while (b.head != nullptr) {
      SpareNode* node = b.head;
      b.head = node->next;
      node->next = doomed->storage;
      doomed->storage = node;
    }
    b.size = 0;
  }
  spareBytes_ = 0;
}

void BlockCache::EvictTo(uint64_t limit, Doomed* doomed) noexcept {
  // Spare storage goes before anything kept.
  for (SpareBucket& b : spare_) {
    // Example: limit 1000, kept 800, spare 400: spare nodes go until kept plus spare is at most
    // 1000, then kept entries go from the least recently used end.
    while (b.head != nullptr && kept_ + spareBytes_ > limit) {
      SpareNode* node = b.head;
      b.head = node->next;
      node->next = doomed->storage;
      doomed->storage = node;
      spareBytes_ -= b.size;
    }
  }
  while (kept_ > limit && !lru_.empty()) Remove(std::prev(lru_.end()), doomed);
}

void seams::DropAllKept(BlockCache& cache) { cache.DropAll(); }
