#pragma once

#include <QPointer>
#include <QWidget>

// Holds the one overlay of a kind that a view has open (a picker, a dialog, a result panel).
// Overlays lie on the window's alert surface, not in the view, so the holder owns them:
//
//     FPicker = new TFrame_Project(this);   // closes the picker held before
//     FPicker->SetOnClose([this] { FPicker.Close(); });
//
// Close hides the overlay at once and deletes it once control is back in the event loop, so
// an overlay may be closed from inside its own handlers and the handler may go on using its
// arguments. The holder reads as empty right after Close. Destroying the holder (with its
// view) deletes the overlay at once.
template <typename T> class TOverlayHolder
{
public:
    TOverlayHolder() = default;
    ~TOverlayHolder() { delete FOverlay.data(); }
    TOverlayHolder(const TOverlayHolder &) = delete;
    TOverlayHolder &operator=(const TOverlayHolder &) = delete;

    TOverlayHolder &operator=(T *AOverlay)
    {
        Close();
        FOverlay = AOverlay;
        return *this;
    }

    void Close()
    {
        T *overlay = FOverlay.data();
        FOverlay.clear();
        if (overlay) {
            overlay->hide();
            overlay->deleteLater();
        }
    }

    T *get() const { return FOverlay.data(); }
    operator T *() const { return FOverlay.data(); }
    T *operator->() const { return FOverlay.data(); }

private:
    QPointer<T> FOverlay;
};
