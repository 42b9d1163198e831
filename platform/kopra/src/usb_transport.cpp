#include "usb_transport.h"

#include <chrono>
#include <vector>

namespace kopra
{
UsbTransport::~UsbTransport()
{
  // Only a transport destroyed from its own read callback still holds a thread here.
  for (const auto& read_thread : self_stopped_)
    if (read_thread->thread.joinable())
      read_thread->thread.detach();
}

int UsbTransport::readTransferSize(uint8_t /*endpoint*/) const
{
  return 64;
}

void UsbTransport::interruptReads(uint8_t /*endpoint*/)
{
}

bool UsbTransport::startReadThread(UsbDevice::ReadCallback callback, uint8_t endpoint)
{
  if (!callback || !isOpen())
    return false;
  stopReadThread(endpoint);
  joinSelfStopped();
  auto read_thread = std::make_shared<ReadThread>();
  // Registered before its first callback can run, so that the callback may already stop it.
  std::lock_guard<std::mutex> lock(threads_mutex_);
  read_thread->thread = std::thread(
      [this, read_thread, callback = std::move(callback), endpoint] { runReadThread(read_thread, callback, endpoint); });
  threads_[endpoint] = std::move(read_thread);
  return true;
}

void UsbTransport::stopReadThread(uint8_t endpoint)
{
  std::shared_ptr<ReadThread> read_thread;
  {
    std::lock_guard<std::mutex> lock(threads_mutex_);
    const auto found = threads_.find(endpoint);
    if (found == threads_.end())
      return;
    read_thread = std::move(found->second);
    threads_.erase(found);
  }
  joinReadThread(read_thread, endpoint);
}

void UsbTransport::stopAllReadThreads()
{
  std::map<uint8_t, std::shared_ptr<ReadThread>> threads;
  {
    std::lock_guard<std::mutex> lock(threads_mutex_);
    threads.swap(threads_);
  }
  for (auto& [endpoint, read_thread] : threads)
    joinReadThread(read_thread, endpoint);
  joinSelfStopped();
}

void UsbTransport::joinSelfStopped()
{
  std::vector<std::shared_ptr<ReadThread>> joinable;
  {
    std::lock_guard<std::mutex> lock(threads_mutex_);
    for (auto it = self_stopped_.begin(); it != self_stopped_.end();)
    {
      if ((*it)->thread.get_id() == std::this_thread::get_id())
      {
        ++it;
        continue;
      }
      joinable.push_back(std::move(*it));
      it = self_stopped_.erase(it);
    }
  }
  for (const auto& read_thread : joinable)
    if (read_thread->thread.joinable())
      read_thread->thread.join();
}

void UsbTransport::joinReadThread(const std::shared_ptr<ReadThread>& read_thread, uint8_t endpoint)
{
  read_thread->stop = true;
  interruptReads(endpoint);
  if (read_thread->thread.get_id() == std::this_thread::get_id())
  {
    // Stopped from its own callback: it ends when the callback returns, and is joined later.
    std::lock_guard<std::mutex> lock(threads_mutex_);
    self_stopped_.push_back(read_thread);
  }
  else if (read_thread->thread.joinable())
    read_thread->thread.join();
}

void UsbTransport::runReadThread(const std::shared_ptr<ReadThread>& self, const UsbDevice::ReadCallback& callback,
                                 uint8_t endpoint)
{
  std::vector<uint8_t> buffer(static_cast<std::size_t>(readTransferSize(endpoint)));
  while (!self->stop)
  {
    const int received = bulkRead(buffer.data(), static_cast<int>(buffer.size()), endpoint, kReadPollMs);
    if (self->stop)
      break;
    if (received > 0)
      callback(buffer.data(), received);
    else if (!isOpen())
      break;  // device lost: nothing more will arrive on this connection
    else if (received < 0 && received != kErrorTimeout && received != kErrorInterrupted)
      std::this_thread::sleep_for(std::chrono::milliseconds(kReadPollMs));  // no busy loop on a persistent error
  }
}

}  // namespace kopra
