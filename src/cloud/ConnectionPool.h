#pragma once
// Database connections shared by the worker threads: a worker leases one for a request and gives it
// back, so there are never more connections than workers using them at once.
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/ErrorOr.h"

namespace cloud {

template <class Connection>
class ConnectionPool {
 public:
  using Open = std::function<kf::ErrorOr<std::unique_ptr<Connection>>()>;

  class Lease {
   public:
    Lease(ConnectionPool* pool, std::unique_ptr<Connection> connection)
        : pool_(pool), connection_(std::move(connection)) {}
    Lease(Lease&& other) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (connection_) pool_->giveBack(std::move(connection_));
    }
    Connection& operator*() const { return *connection_; }
    Connection* operator->() const { return connection_.get(); }
    // Closes the connection instead of giving it back (it broke).
    void discard() { connection_.reset(); }

   private:
    ConnectionPool* pool_;
    std::unique_ptr<Connection> connection_;
  };

  explicit ConnectionPool(Open open) : open_(std::move(open)) {}

  kf::ErrorOr<Lease> lease() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!idle_.empty()) {
        auto connection = std::move(idle_.back());
        idle_.pop_back();
        return Lease(this, std::move(connection));
      }
    }
    return Lease(this, TRY(open_()));
  }

 private:
  void giveBack(std::unique_ptr<Connection> connection) {
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(std::move(connection));
  }

  Open open_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace cloud
