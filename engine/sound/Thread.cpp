#include "engine/sound/Thread.h"

#include <chrono>

unsigned ThreadGate::Ticket() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_resumes;
}

bool ThreadGate::Resume() {
  bool running;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_resumes;
    running = m_running && !m_stop;
  }
  m_wake.notify_all();
  return running;
}

bool ThreadGate::ExitUnlessResumed(unsigned ticket) {
  std::unique_lock<std::mutex> guard(m_lock);
  // A short grace: a track stopped and started again at once keeps its thread.
  if (m_wake.wait_for(guard, std::chrono::milliseconds(kLingerMs), [&] { return m_stop || m_resumes != ticket; }) &&
      !m_stop)
    return false;
  m_running = false;
  return true;
}

void ThreadGate::Exited() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_running = false;
}

void ThreadGate::Restart() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_stop = false;
  m_parkRequested = false;
  m_running = true;
}

void ThreadGate::ParkUntilResumed(unsigned ticket) {
  std::unique_lock<std::mutex> guard(m_lock);
  m_wake.wait(guard, [&] { return m_stop || m_resumes != ticket; });
  m_parkRequested = false;
}

void ThreadGate::RequestPark() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_parkRequested = true;
  m_parkTicket = m_resumes;
}

void ThreadGate::CheckGate() {
  std::unique_lock<std::mutex> guard(m_lock);
  if (!m_parkRequested) return;
  const unsigned ticket = m_parkTicket;
  m_wake.wait(guard, [&] { return m_stop || m_resumes != ticket; });
  m_parkRequested = false;
}

void ThreadGate::RequestStop() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_stop = true;
  }
  m_wake.notify_all();
}

bool ThreadGate::StopRequested() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_stop;
}

bool ThreadGate::SleepOrStop(DWORD ms) {
  std::unique_lock<std::mutex> guard(m_lock);
  m_wake.wait_for(guard, std::chrono::milliseconds(ms), [&] { return m_stop; });
  return !m_stop;
}
