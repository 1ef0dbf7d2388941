/*
 * Decodes a batch of block jobs on several libtiff handles at once. Run opens the extra handles on
 * the calling thread through Helper and starts one thread for each. Every thread, the caller
 * included, then takes job indices from a shared atomic counter until none are left. Helper keeps
 * the handles it opened across calls, and after one fails to open or to match it opens no more
 * from that index on. A process-wide limit caps the thread count.
 */
#include "plugin/parallel_decode.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace {

std::atomic<unsigned> gThreadLimit{0};

bool DecodeJobOn(BlockSource& source, TIFF* tif, TIFF* first, DecodeJob& job) {
  // Clearing first makes bytes a decoder leaves alone read as zero rather than as what the buffer
  // held before.
  std::memset(job.out, 0, uint64_t(job.rows) * source.Layout().rowBytes);
  // The first handle decodes through the source's own Decode; any other handle goes through
  // DecodeOn.
  return tif == first ? source.Decode(job.plane, job.down, job.across, job.rows, job.out)
                      : source.DecodeOn(tif, job.plane, job.down, job.across, job.rows, job.out);
}

}  // namespace

unsigned ParallelDecoder::Threads() {
  unsigned n = std::max(1u, std::thread::hardware_concurrency());
  // Example: 32 cores in a 64-bit process give 16, and a limit of 4 then gives 4.
  n = std::min(n, sizeof(void*) < 8 ? 8u : 16u);
  const unsigned limit = gThreadLimit.load(std::memory_order_relaxed);
  return limit == 0 ? n : std::min(n, limit);
}

void ParallelDecoder::SetThreadLimit(unsigned threads) { gThreadLimit.store(threads, std::memory_order_relaxed); }

TIFF* ParallelDecoder::Helper(std::size_t i) {
  // failedFrom_ remembers the first index that could not be had, so that index and every one above
  // it are refused without another open.
  if (i >= failedFrom_) return nullptr;
  while (helpers_.size() <= i) {
    TiffHandle tif(OpenExtraHandle(path_.c_str()));
    if (tif) ApplyDecodeSetting(tif.get(), model_);
    // A handle that opens but does not show the same image as first_ counts as a failure too.
    if (!tif || !SameImage(first_, tif.get())) {
      failedFrom_ = helpers_.size();
      return nullptr;
    }
    helpers_.push_back(std::move(tif));
  }
  return helpers_[i].get();
}

void ParallelDecoder::Run(BlockSource& source, std::vector<DecodeJob>& jobs) {
  // There is one thread when the source cannot decode on other handles, and never more threads
  // than jobs.
  const std::size_t wanted = source.DecodesOnOtherHandles() ? std::min<std::size_t>(Threads(), jobs.size()) : 1;
  // Every handle is opened here, on the calling thread, before any starts.
  std::vector<TIFF*> handles{first_};
  // At most wanted - 1 helpers are opened, since the calling thread decodes on first_; the loop
  // stops at the first helper that cannot be had.
  for (std::size_t i = 0; i + 1 < wanted; ++i) {
    TIFF* tif = Helper(i);
    if (tif == nullptr) break;
    handles.push_back(tif);
  }
  std::atomic<std::size_t> next{0};
  auto work = [&](TIFF* tif) {
    // fetch_add hands each index to exactly one thread; jobs finish in no fixed order.
    for (std::size_t j = next.fetch_add(1); j < jobs.size(); j = next.fetch_add(1))
      jobs[j].ok = DecodeJobOn(source, tif, first_, jobs[j]);
  };
  // Joined on every way out: no thread outlives the call.
  struct Joined {
    std::vector<std::thread> threads;
    ~Joined() {
      for (std::thread& t : threads) t.join();
    }
  } started;
  try {
    started.threads.reserve(handles.size() - 1);
    for (std::size_t i = 1; i < handles.size(); ++i) started.threads.emplace_back(work, handles[i]);
  } catch (...) {
    // Fewer threads than asked for: the calling thread does the rest.
  }
  // The caller decodes on first_ alongside the others; the destructor of started then waits for
  // the rest.
  work(first_);
}
