#include "reader/parallel_decode.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "reader/test_seams.h"

namespace {

std::atomic<unsigned> gThreadLimit{0};
std::atomic<uint64_t> gDecodedElsewhere{0};

bool DecodeJobOn(BlockSource& source, TIFF* tif, TIFF* first, DecodeJob& job) {
  std::memset(job.out, 0, uint64_t(job.rows) * source.Layout().rowBytes);
  return tif == first ? source.Decode(job.plane, job.down, job.across, job.rows, job.out)
                      : source.DecodeOn(tif, job.plane, job.down, job.across, job.rows, job.out);
}

}  // namespace

// Threads that wait between zone reads: starting threads on every read cost
// more than decoding a small zone (most of all in the 32-bit module under
// Windows). One pool for the process, so that many open rasters do not each
// hold threads (and their stacks' address space).
class WorkerPool {
 public:
  WorkerPool() = default;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool() {
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // Calls work(0) on this thread and work(1) .. work(n) on n of the pool's
  // threads (n <= helpers), returns n once all have returned. n is smaller
  // when threads cannot be started, and 0 while another raster's read has
  // the pool: the caller does the indices left itself.
  std::size_t Run(std::size_t helpers, const std::function<void(std::size_t)>& work) {
    std::unique_lock<std::mutex> busy(busy_, std::try_to_lock);
    if (!busy.owns_lock()) helpers = 0;
    try {
      while (threads_.size() < helpers) threads_.emplace_back([this, i = threads_.size()] { Loop(i); });
    } catch (...) {
      // Fewer threads than asked for.
    }
    const std::size_t n = std::min(helpers, threads_.size());
    if (n > 0) {
      {
        std::lock_guard<std::mutex> lock(m_);
        work_ = &work;
        participants_ = n;
        finished_ = 0;
        ++generation_;
      }
      wake_.notify_all();
    }
    // Waited for on every way out: the work refers to the caller's jobs.
    struct Wait {
      WorkerPool* pool;
      std::size_t n;
      ~Wait() {
        if (n == 0) return;
        std::unique_lock<std::mutex> lock(pool->m_);
        pool->done_.wait(lock, [this] { return pool->finished_ == n; });
        pool->work_ = nullptr;
      }
    } wait{this, n};
    work(0);
    return n;
  }

 private:
  void Loop(std::size_t index) {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      if (index >= participants_) continue;
      const std::function<void(std::size_t)>* work = work_;
      lock.unlock();
      try {
        (*work)(index + 1);
      } catch (...) {
        // Its jobs stay failed; the call still returns.
      }
      lock.lock();
      if (++finished_ == participants_) done_.notify_one();
    }
  }

  std::mutex busy_;  // held by the read the pool works for
  std::mutex m_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> threads_;
  const std::function<void(std::size_t)>* work_ = nullptr;
  std::size_t participants_ = 0, finished_ = 0;
  uint64_t generation_ = 0;
  bool stop_ = false;
};

namespace {

// The pool, while a raster holds it.
std::shared_ptr<WorkerPool> SharedPool() {
  static std::mutex m;
  static std::weak_ptr<WorkerPool> pool;
  std::lock_guard<std::mutex> lock(m);
  std::shared_ptr<WorkerPool> p = pool.lock();
  if (!p) {
    p = std::make_shared<WorkerPool>();
    pool = p;
  }
  return p;
}

}  // namespace

ParallelDecoder::ParallelDecoder() = default;
ParallelDecoder::~ParallelDecoder() = default;

unsigned ParallelDecoder::Threads() {
  // Asked once: the C library reads it from the system on every call.
  static const unsigned cores =
      std::min(std::max(1u, std::thread::hardware_concurrency()), sizeof(void*) < 8 ? 8u : 16u);
  const unsigned limit = gThreadLimit.load(std::memory_order_relaxed);
  return limit == 0 ? cores : std::min(cores, limit);
}

void seams::SetThreadLimit(unsigned threads) { gThreadLimit.store(threads, std::memory_order_relaxed); }

uint64_t seams::BlocksDecodedElsewhere() { return gDecodedElsewhere.load(std::memory_order_relaxed); }

namespace {

bool SamePlace(const ImageLocation& a, const ImageLocation& b) {
  return a.path == b.path && a.directory == b.directory && a.subIfd == b.subIfd;
}

}  // namespace

TIFF* ParallelDecoder::HelperFor(std::size_t i, const DecodedImage& image) {
  if (helpers_.size() <= i) helpers_.resize(i + 1);
  Helper& h = helpers_[i];
  // One that did not prove it reads this image stays unused here.
  if (!h.at.path.empty() && SamePlace(h.at, image.where)) return h.tif.get();
  // Moved within its file when it can be; a handle on another file is let go first.
  bool moved = false;
  if (h.tif && h.at.path == image.where.path) {
    moved = image.where.subIfd != 0 ? TIFFSetSubDirectory(h.tif.get(), image.where.subIfd) != 0
                                    : TIFFSetDirectory(h.tif.get(), image.where.directory) != 0;
    if (moved) ApplyDecodeSetting(h.tif.get(), image.setting);
  }
  if (!moved) {
    h.tif.reset();
    h.tif = OpenHelperHandle(image.where, image.setting, nullptr);
  }
  // Not opened (files short, or gone): tried again on a later call.
  h.at = h.tif ? image.where : ImageLocation{};
  if (h.tif && !SameImage(image.first, h.tif.get())) h.tif.reset();
  return h.tif.get();
}

void ParallelDecoder::Run(BlockSource& source, const DecodedImage& image, std::vector<DecodeJob>& jobs) {
  const std::size_t wanted = std::min<std::size_t>(Threads(), jobs.size());
  TIFF* const first = image.first;
  // Every handle is opened here, on the calling thread, before any starts.
  std::vector<TIFF*> handles{first};
  for (std::size_t i = 0; i + 1 < wanted; ++i) {
    TIFF* tif = HelperFor(i, image);
    if (tif == nullptr) break;
    handles.push_back(tif);
  }
  // Each thread starts with a job of its own (so that none waits on a
  // thread not yet running for all of them), then takes the next one left.
  std::atomic<std::size_t> next{handles.size()};
  auto work = [&](std::size_t own) {
    TIFF* tif = handles[own];
    for (std::size_t j = own; j < jobs.size(); j = next.fetch_add(1)) {
      TiffErrorHold hold(jobs[j].error);
      jobs[j].ok = DecodeJobOn(source, tif, first, jobs[j]);
      if (tif != first) gDecodedElsewhere.fetch_add(1, std::memory_order_relaxed);
    }
  };
  std::size_t ran = 0;
  if (handles.size() > 1) {
    if (!pool_) pool_ = SharedPool();
    ran = pool_->Run(handles.size() - 1, work);
  } else {
    work(0);
  }
  // Jobs of threads that did not run are done here, on the image's handle.
  for (std::size_t own = ran + 1; own < handles.size(); ++own) {
    handles[own] = first;
    work(own);
  }
  for (const DecodeJob& job : jobs)
    if (job.error[0] != '\0') {
      ReportTiffError(job.error);
      break;
    }
}
