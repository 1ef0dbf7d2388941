/*
 * Keeps decoded blocks within one byte budget, evicting the least recently used, and pools the
 * storage of dropped blocks for reuse. NewBlock hands out a ByteBlock whose storage comes from the
 * pool when a spare of the same size waits. When a block's last reference goes, its destructor
 * returns the storage through Recycle, which keeps it only while kept and spare bytes together fit
 * the budget. All shared state changes under mutex_. Blocks and storage taken out go into a
 * Released declared before the lock, so they are freed after the lock is released, because freeing
 * a block calls Recycle, which takes the lock again.
 */
#include "plugin/block_cache.h"

namespace {

// What an entry costs beyond its bytes: list and index nodes, the block.
constexpr uint64_t kEntryOverhead = 128;

uint64_t Mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h;
}

}  // namespace

ByteBlock::~ByteBlock() {
  if (reuse_ != nullptr) reuse_->Recycle(std::move(data_), size_);
}

// 512 MiB (536870912 bytes) where pointers are 8 bytes or wider, and 128 MiB otherwise.
uint64_t BlockCache::DefaultBudget() { return sizeof(void*) >= 8 ? uint64_t(512) << 20 : uint64_t(128) << 20; }

BlockCache& BlockCache::Global() {
  static BlockCache cache;
  return cache;
}

BlockCache::BlockCache() : budget_(DefaultBudget()) {}

BlockCache::~BlockCache() {
  std::list<Entry> entries;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    budget_ = 0;  // storage coming back now is freed
    // The entries are moved out under the lock and destroyed after it is released, because
    // destroying their blocks calls Recycle, which takes the same lock.
    entries.swap(lru_);
    index_.clear();
  }
}

std::size_t BlockCache::KeyHash::operator()(const BlockKey& k) const {
  uint64_t h = Mix(k.owner, k.kind);
  h = Mix(h, k.plane);
  h = Mix(h, k.a);
  h = Mix(h, k.b);
  h = Mix(h, k.c);
  // Folding the high half into the low half lets all 64 bits count where size_t has 32.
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
  // A hit moves to the front and eviction takes from the back, so whatever was least recently
  // found or inserted goes first.
  lru_.splice(lru_.begin(), lru_, it->second);
  return it->second->bytes;
}

void BlockCache::Insert(const BlockKey& key, KeptBytes bytes) {
  if (!bytes) return;
  const uint64_t cost = uint64_t(bytes->size()) + kEntryOverhead;
  // Made before the lock is taken and let go of after it is given back: a
  // block's last reference going recycles its storage, which takes the lock.
  std::list<Entry> node;
  node.push_back(Entry{key, std::move(bytes), cost});
  Released released;
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = index_.find(key);
  // An earlier entry under the same key is dropped first, even when the new block then proves too
  // large to keep.
  if (it != index_.end()) Remove(it->second, &released);
  // A block that alone exceeds the budget is not kept: node frees it after the lock is released.
  if (cost > budget_) return;
  // Makes room for cost, which is at most budget_ here. With a budget of 1000 and a 400-byte block
  // (cost 528), kept and spare bytes are cut to 472 or less.
  EvictTo(budget_ - cost, &released);
  lru_.splice(lru_.begin(), node);
  try {
    index_.emplace(key, lru_.begin());
  } catch (...) {
    // If the index cannot grow, the node is moved back into node, so the list and index stay in
    // step and the block is freed outside the lock.
    node.splice(node.begin(), lru_, lru_.begin());
    throw;
  }
  kept_ += cost;
}

void BlockCache::DropOwner(uint64_t owner) {
  Released released;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = lru_.begin(); it != lru_.end();) {
    const auto next = std::next(it);
    // next is taken before Remove erases it.
    if (it->key.owner == owner) Remove(it, &released);
    it = next;
  }
}

void BlockCache::DropAll() {
  Released released;
  std::lock_guard<std::mutex> lock(mutex_);
  while (!lru_.empty()) Remove(lru_.begin(), &released);
}

std::shared_ptr<ByteBlock> BlockCache::NewBlock(std::size_t size) {
  Storage data;
  {
    // Only the pool lookup is under the lock, and a fresh allocation happens outside it. Only
    // storage of exactly size bytes is reused.
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = spare_.find(size);
    if (it != spare_.end() && !it->second.empty()) {
      data = std::move(it->second.back());
      it->second.pop_back();
      spareBytes_ -= size;
    }
  }
  if (!data) data.reset(new uint8_t[size]);
  // Passing this makes the block return its storage here when its last reference goes.
  return std::make_shared<ByteBlock>(size, std::move(data), this);
}

void BlockCache::Recycle(Storage data, std::size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Spare storage counts against the same budget as kept blocks.
  if (kept_ + spareBytes_ + size > budget_) return;  // freed on return
  spare_[size].push_back(std::move(data));
  spareBytes_ += size;
}

void BlockCache::SetBudget(uint64_t bytes) {
  Released released;
  std::lock_guard<std::mutex> lock(mutex_);
  budget_ = bytes;
  // Lowering the budget evicts at once rather than on the next Insert.
  EvictTo(budget_, &released);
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

void BlockCache::Remove(std::list<Entry>::iterator it, Released* released) {
  kept_ -= it->cost;
  released->blocks.push_back(std::move(it->bytes));
  // The index entry is erased before the list node, because the key it is erased by lives in that
  // node.
  index_.erase(it->key);
  lru_.erase(it);
}

void BlockCache::EvictTo(uint64_t limit, Released* released) {
  // Spare storage goes before anything kept.
  for (auto it = spare_.begin(); kept_ + spareBytes_ > limit && it != spare_.end();) {
    while (!it->second.empty() && kept_ + spareBytes_ > limit) {
      released->storage.push_back(std::move(it->second.back()));
      it->second.pop_back();
      spareBytes_ -= it->first;
    }
    // Emptied size classes are erased, so later lookups and passes do not visit them.
    it = it->second.empty() ? spare_.erase(it) : std::next(it);
  }
  while (kept_ > limit && !lru_.empty()) Remove(std::prev(lru_.end()), released);
}
