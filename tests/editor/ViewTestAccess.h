/*
 * Gives the editor tests one static accessor for each listed private PelloraView field. Each
 * accessor returns a reference, so a test can both read the field and overwrite it. The accessors
 * compile only because PelloraView lets this struct reach its private members.
 */
#pragma once

#include "editor/PelloraView.h"

/** The one way the editor tests reach the view's private state. */
struct PelloraViewTestAccess
{
/* Expands to static auto& name (PelloraView&) returning v.name. auto& keeps the field's own type
   and lets callers write through it. The macro is undefined after the list so the name does not
   leak into other files. */
#define PELLORA_VIEW_MEMBER(name)                                                                            \
 static auto& name (PelloraView& v)                                                                          \
 {                                                                                                           \
  return v.name;                                                                                             \
 }
    PELLORA_VIEW_MEMBER (shown)
    PELLORA_VIEW_MEMBER (hover)
    PELLORA_VIEW_MEMBER (pressed)
    PELLORA_VIEW_MEMBER (tooltipTarget)
    PELLORA_VIEW_MEMBER (selectedPoint)
    PELLORA_VIEW_MEMBER (note)
    PELLORA_VIEW_MEMBER (lastPointer)
    PELLORA_VIEW_MEMBER (curve)
    PELLORA_VIEW_MEMBER (displayCurve)
    PELLORA_VIEW_MEMBER (lastCurveVersion)
    PELLORA_VIEW_MEMBER (lastQuality)
    PELLORA_VIEW_MEMBER (palette)
    PELLORA_VIEW_MEMBER (hairline)
    PELLORA_VIEW_MEMBER (clickedSinceEnter)
    PELLORA_VIEW_MEMBER (gestureParameter)
    PELLORA_VIEW_MEMBER (dragValue)
    PELLORA_VIEW_MEMBER (dragLastScreenY)
    PELLORA_VIEW_MEMBER (wheelRemainder)
    PELLORA_VIEW_MEMBER (curveDirty)
    PELLORA_VIEW_MEMBER (tooltipDueMs)
    PELLORA_VIEW_MEMBER (noteExpiryMs)
    PELLORA_VIEW_MEMBER (lastTickMs)
    PELLORA_VIEW_MEMBER (analyserHadSignal)
    PELLORA_VIEW_MEMBER (regions)
    PELLORA_VIEW_MEMBER (regionSlots)
    PELLORA_VIEW_MEMBER (lastAnnounced)
#undef PELLORA_VIEW_MEMBER
};
