// Decoded data kept between zone reads, for all open rasters of the process
// under one memory budget: least recently used data goes first.
#ifndef ZELTO_READER_BLOCK_CACHE_H
#define ZELTO_READER_BLOCK_CACHE_H

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "reader/test_seams.h"

class BlockCache;

// Bytes decoded for keeping. Storage a cache handed out goes back to it when
// the block goes; giving it back never allocates nor throws.
class ByteBlock {
 public:
  explicit ByteBlock(std::size_t size) : size_(size), data_(new uint8_t[size]) {}
  ByteBlock(std::size_t size, std::unique_ptr<uint8_t[]> data, BlockCache* reuse)
      : size_(size), data_(std::move(data)), reuse_(reuse) {}
  ~ByteBlock();
  ByteBlock(const ByteBlock&) = delete;
  ByteBlock& operator=(const ByteBlock&) = delete;
  uint8_t* data() { return data_.get(); }
  const uint8_t* data() const { return data_.get(); }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_;
  std::unique_ptr<uint8_t[]> data_;
  BlockCache* reuse_ = nullptr;
};

using KeptBytes = std::shared_ptr<const ByteBlock>;

struct BlockKey {
  uint64_t owner = 0;  // the raster, as BlockCache::NewOwner named it
  uint32_t kind = 0;   // what the bytes hold (the reader's own numbering)
  uint32_t plane = 0;
  uint32_t row = 0;         // a block's row of blocks, or a kept row's row in the image
  uint32_t across = 0;      // a block's column of blocks, or the first a kept row spans
  uint32_t acrossLast = 0;  // the last column of blocks a kept row spans
  bool operator==(const BlockKey& o) const {
    return owner == o.owner && kind == o.kind && plane == o.plane && row == o.row && across == o.across &&
           acrossLast == o.acrossLast;
  }
};

class BlockCache {
 public:
  // 128 MiB in a 32-bit process, 512 MiB in a 64-bit one.
  static uint64_t DefaultBudget();
  static BlockCache& Global();

  BlockCache();
  ~BlockCache();
  BlockCache(const BlockCache&) = delete;
  BlockCache& operator=(const BlockCache&) = delete;

  // A name for one open raster's data, never handed out twice; the raster
  // counts as open until ReleaseOwner.
  uint64_t NewOwner();
  // Lets go of what an open raster kept. The last one open also takes the
  // spare storage with it: nothing stays allocated with no raster open.
  // Never allocates nor throws.
  void ReleaseOwner(uint64_t owner) noexcept;

  // The kept bytes, or null. A hit makes them the most recently used.
  KeptBytes Find(const BlockKey& key);
  // Keeps the bytes (replacing any under the key) and lets the oldest go
  // until the budget holds; bytes larger than the whole budget are not kept.
  // Readers holding bytes that go keep them alive until they let go.
  void Insert(const BlockKey& key, KeptBytes bytes);
  // Lets go of everything an owner kept. Never allocates nor throws.
  void DropOwner(uint64_t owner) noexcept;

  // A block of `size` bytes for keeping. Storage of blocks let go of is
  // reused (memory a first visit would otherwise fault in afresh), up to
  // SpareStorageLimit (keep_policy.h), counted in the budget, and goes
  // before anything kept.
  std::shared_ptr<ByteBlock> NewBlock(std::size_t size);

  void SetBudget(uint64_t bytes);
  uint64_t Budget() const;
  uint64_t BytesKept() const;
  uint64_t BytesSpare() const;

 private:
  friend class ByteBlock;
  friend void seams::DropAllKept(BlockCache& cache);
  // Lets go of everything kept. Never allocates nor throws.
  void DropAll() noexcept;
  struct KeyHash {
    std::size_t operator()(const BlockKey& k) const;
  };
  struct Entry {
    BlockKey key;
    KeptBytes bytes;
    uint64_t cost;
  };
  // Spare storage is chained through its own first bytes, so keeping it
  // needs no memory of ours; a few sizes at a time.
  struct SpareNode {
    SpareNode* next;
  };
  struct SpareBucket {
    std::size_t size = 0;
    SpareNode* head = nullptr;
  };
  static constexpr std::size_t kSpareBuckets = 8;

  // What leaves the cache under the mutex is let go of once it is released
  // (a block's last reference gives its storage back, which takes the lock).
  struct Doomed {
    std::list<Entry> entries;
    SpareNode* storage = nullptr;
    ~Doomed();
  };

  void Recycle(std::unique_ptr<uint8_t[]> data, std::size_t size) noexcept;
  uint64_t SpareLimit() const;                                          // mutex held
  void EvictTo(uint64_t limit, Doomed* doomed) noexcept;                // mutex held
  void Remove(std::list<Entry>::iterator it, Doomed* doomed) noexcept;  // mutex held
  void RemoveOwner(uint64_t owner, Doomed* doomed) noexcept;            // mutex held
  void DropSpare(Doomed* doomed) noexcept;                              // mutex held

  mutable std::mutex mutex_;
  std::list<Entry> lru_;  // most recently used first
  std::unordered_map<BlockKey, std::list<Entry>::iterator, KeyHash> index_;
  SpareBucket spare_[kSpareBuckets];
  uint64_t budget_;
  uint64_t kept_ = 0;
  uint64_t spareBytes_ = 0;
  uint64_t nextOwner_ = 1;
  uint64_t openOwners_ = 0;
};

#endif
