// Clocks. Time is in seconds, as double.
//
//   CTimer                      the clock interface
//   CMultimediaTimer            free-running, on timeGetTime
//   CQueryPerformanceTimer      free-running, on the performance counter
//   CGlobalRealTimer<T>         the frame clock of normal runs, over one of the two above
//   CGlobalDebugTimer           the frame clock of testing mode: a fixed step per Update
//   CLocalTimer                 own speed over a parent clock
//   CAdjustableLocalTimer       the same, parent read in single precision, speed changes rescale
//   GetGlobalTimer / SetTestTimerMode / GetTimerLocalTime
//
// In testing mode both free-running clocks and GetTimerLocalTime derive from the global clock, so a
// run is deterministic. SetTestTimerMode must come before the first GetGlobalTimer: no clock may be
// created from a static initialiser.
#pragma once

#include <windef.h>

class CTimer {
public:
  virtual void SetSpeed(float /*speed*/) {}
  virtual float GetSpeed() { return 0.0f; }
  virtual void Update() {}
  virtual double GetTime() = 0;
  virtual void SetTime(float /*seconds*/) {}
  virtual float GetDelta() { return 0.0f; }
  virtual float GetAverageDelta() { return 0.0f; }
  virtual void SetDelta(float /*seconds*/) {}
  virtual void Pause() {}
  virtual void Resume() {}
  virtual ~CTimer() = default;
};

class CMultimediaTimer : public CTimer {
public:
  CMultimediaTimer();
  void SetSpeed(float speed) override;
  double GetTime() override;
  void SetTime(float seconds) override;

  DWORD m_start;
  UINT m_timerPeriod;
  float m_offset = 0.0f;
  float m_speed = 1.0f;

private:
  DWORD ReadMilliseconds() const;
};

class CQueryPerformanceTimer : public CTimer {
public:
  CQueryPerformanceTimer();
  double GetTime() override;
  void SetTime(float seconds) override;

  int64_t m_start;
  int64_t m_frequency;
  double m_secondsPerCount;
  float m_offset = 0.0f;

private:
  int64_t ReadCount() const;
};

template <class HardwareClock>
class CGlobalRealTimer : public CTimer {
public:
  CGlobalRealTimer() { m_lastReading = m_clock.GetTime(); }

  void SetSpeed(float speed) override { m_speed = speed; }
  float GetSpeed() override { return static_cast<float>(m_speed); }
  void Update() override {
    if (m_paused) return;
    double reading = m_clock.GetTime();
    ++m_updateCount;
    // Through float on purpose: deltas are quantised to the float resolution of the clock's seconds.
    reading = static_cast<double>(static_cast<float>(reading));
    m_delta = (reading - m_lastReading) * m_speed;
    m_lastReading = reading;
    m_time += m_delta;
  }
  double GetTime() override { return m_time; }
  void SetTime(float seconds) override {
    m_delta = 0.0;
    m_time = seconds;
    m_averagingOrigin = seconds;
    m_lastReading = m_clock.GetTime();
    m_updateCount = 0;
    m_pauseReading = 0.0;
  }
  float GetDelta() override { return static_cast<float>(m_delta); }
  float GetAverageDelta() override {
    if (m_updateCount == 0) return 0.0f;
    return static_cast<float>((m_time - m_averagingOrigin) / m_updateCount);
  }
  void SetDelta(float seconds) override { m_delta = seconds; }
  void Pause() override {
    m_paused = true;
    m_delta = 0.0;
    m_pauseReading = m_clock.GetTime();
  }
  void Resume() override {
    m_paused = false;
    m_lastReading = m_clock.GetTime();  // the paused interval never enters a delta
    m_averagingOrigin += m_clock.GetTime() - m_pauseReading;
  }

  double m_speed = 1.0;
  double m_time = 0.0;
  double m_lastReading = 0.0;
  double m_delta = 0.0;
  HardwareClock m_clock;
  double m_pauseReading = 0.0;
  bool m_paused = false;
  uint32_t m_updateCount = 0;
  double m_averagingOrigin = 0.0;
};

class CGlobalDebugTimer : public CTimer {
public:
  void SetSpeed(float step) override { m_step = step; }
  void Update() override { m_time += m_step; }
  double GetTime() override { return m_time; }
  void SetTime(float seconds) override { m_time = seconds; }
  float GetDelta() override { return static_cast<float>(m_step); }

  double m_step = static_cast<double>(0.01f);  // 0.009999999776482582
  double m_time = 0.0;
};

class CLocalTimer : public CTimer {
public:
  // A null parent means the global clock.
  explicit CLocalTimer(CTimer* parent = nullptr, float speed = 1.0f);

  void SetSpeed(float speed) override;
  float GetSpeed() override { return m_speed; }
  double GetTime() override;
  void SetTime(float seconds) override;
  float GetDelta() override;
  float GetAverageDelta() override;

  float m_speed;
  double m_time = 0.0;
  double m_lastParentReading;
  CTimer* m_parent;
};

class CAdjustableLocalTimer : public CTimer {
public:
  // A null parent means the global clock.
  explicit CAdjustableLocalTimer(CTimer* parent = nullptr, float speed = 1.0f);

  // Stores the factor without bringing the time up to date: the interval since the last GetTime
  // is scaled by the new factor.
  void SetSpeed(float speed) override { m_speed = speed; }
  float GetSpeed() override { return m_speed; }
  double GetTime() override;
  void SetTime(float seconds) override;
  float GetDelta() override;

  float m_speed;
  double m_time = 0.0;
  double m_lastParentReading;
  CTimer* m_parent;
};

// The process-wide frame clock, created on first use and never destroyed.
CTimer* GetGlobalTimer();
// Switches the process to the deterministic clock; one-way.
void SetTestTimerMode();
// Local time; in testing mode 2022-08-01 01:35:25.000 plus the global clock's time.
void GetTimerLocalTime(SYSTEMTIME* time);
