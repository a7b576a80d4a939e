/*
 * An event naming the frame a view now displays, built from a session, a view number and the
 * frame's identifier, which stays fixed once set.
 */
#pragma once

#include "KROStreamingEvent.h"

// A view now displays another frame.
class KROStreamingFrameEvent : public KROStreamingEvent {
  KRO_DECLARE_CLASS(KROStreamingFrameEvent)
 public:
  KROStreamingFrameEvent(const KROUnicodeString& sessionID, unsigned int viewID,
                         const KROUnicodeString& frameID);
  KROStreamingFrameEvent(const KROStreamingFrameEvent& other) = default;

  const KROUnicodeString& GetFrameID() const { return _FrameID; }

 protected:
  ~KROStreamingFrameEvent() override;

 private:
  const KROUnicodeString _FrameID;
};
