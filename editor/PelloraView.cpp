#include "editor/PelloraView.h"
#include "processor/PelloraProcessor.h"

// State and timer: to be written.
bool PelloraView::Snapshot::operator== (const Snapshot& o) const noexcept
{
    return amount == o.amount && shape == o.shape && restore == o.restore && mix == o.mix && output == o.output
           && autoGain == o.autoGain && delta == o.delta && bypass == o.bypass && character == o.character
           && quality == o.quality && darkTheme == o.darkTheme && latencyMs == o.latencyMs
           && curveVersion == o.curveVersion;
}

PelloraView::PelloraView (PelloraProcessor& p) : processor (p), theme (pelr::ui::Theme::getShared()) { setSize (960, 600); }
PelloraView::~PelloraView() = default;
PelloraView::Snapshot PelloraView::takeSnapshot() const { return {}; }
void PelloraView::refreshCurve() {}
void PelloraView::refresh() {}
void PelloraView::timerCallback() {}
