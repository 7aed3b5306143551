/*
 * Issues numeric handles, owns the sessions behind them and resolves a handle to its session.
 */
#include "api/session_table.h"

namespace quarnix::api {

uint32_t SessionTable::insert(std::unique_ptr<Session> session) {
  while (true) {
    ++last_handle_;  // unsigned: wraps from 4294967295 to 0
    // With the counter at 4294967295 and handle 1 live, the loop passes over 0 and 1 and issues 2.
    if (last_handle_ != 0 && sessions_.find(last_handle_) == sessions_.end()) break;
  }
  sessions_.emplace(last_handle_, std::move(session));
  return last_handle_;
}

Session* SessionTable::find(uint32_t handle) {
  const auto it = sessions_.find(handle);
  return it == sessions_.end() ? nullptr : it->second.get();
}

SessionTable& session_table() {
  static SessionTable* table = new SessionTable();
  return *table;
}

}  // namespace quarnix::api
