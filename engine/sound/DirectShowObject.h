// DirectShow playback of one music file: a filter graph, its control, position and audio
// interfaces, and a completion thread that loops the file or stops it at each end of stream.
// The state the main and completion threads share is guarded by one lock. The completion thread
// lives only while the file plays: Stop ends it, the next Play starts a new one.
#pragma once

#include "engine/sound/Thread.h"

#include <dshow.h>

class DirectShowObject : public CThreadImpl<DirectShowObject, CThreadT<1>> {
public:
  DirectShowObject();
  ~DirectShowObject() override;

  bool Init();
  bool RenderFile(const char* name);
  bool Play(bool loop);
  bool Stop();
  bool Pause();
  bool Resume();
  bool Rewind();
  float GetPosition();
  float GetLength();
  bool SetVolume(int percent);
  int GetVolume();
  void ToggleMute();
  bool IsPlaying();
  // The last Play could not start the graph or its thread.
  bool HasFailed();
  void Release();
  int GetState();

  // The completion thread.
  DWORD Run();

  IGraphBuilder* m_pGraphBuilder = nullptr;
  IMediaControl* m_pMediaControl = nullptr;
  IMediaPosition* m_pMediaPosition = nullptr;
  IMediaEvent* m_pMediaEvent = nullptr;
  IBasicAudio* m_pBasicAudio = nullptr;

protected:
  // Asks the graph's waiter to stop (EC_USERABORT), so the thread can be joined.
  void OnTerminate() override;

private:
  bool StopLocked();
  void ReleaseInterfaces();
  // Drops the events of earlier runs (a stop's abort that found no waiter).
  void DrainEventsLocked();

  CRITICAL_SECTION m_cs;
  int m_nSavedVolume = 0;
  bool m_bMuted = false;
  bool m_bLoop = false;
  bool m_bFailed = false;
  int m_nState = 0;
};
