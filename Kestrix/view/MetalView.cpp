/*
 * An OpenGL widget that asks for a 3.3 core-profile context and hands setup, drawing and teardown
 * of GL resources to a MetalSurfaceDelegate. initialized_ records whether the current delegate has
 * set up in the current context. initializeGL, paintGL and setDelegate set the delegate up.
 * releaseContextResources tears it down, with the context current when it is valid, on a delegate
 * change, on context destruction and on widget destruction. Each swapped frame is reported to the
 * delegate as frameCompleted.
 */
#include "Kestrix/view/MetalView.h"

#include <QOpenGLContext>

#include <cmath>

namespace kestrix {

namespace {

QSurfaceFormat coreProfileFormat()
{
    // Starting from the application's default format keeps its other settings; only version and
    // profile change.
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    return format;
}

} // namespace

MetalView::MetalView(QWidget *parent)
    : QOpenGLWidget(parent)
{
    setFormat(coreProfileFormat());
    // The framebuffer is not kept between frames, so the delegate must draw the whole frame on
    // each paint.
    setUpdateBehavior(QOpenGLWidget::NoPartialUpdate);
    connect(this, &QOpenGLWidget::frameSwapped, this, [this] {
        if (delegate_) {
            delegate_->frameCompleted();
        }
    });
}

MetalView::~MetalView()
{
    releaseContextResources();
    // The base class destroys the context after this object is gone; its end must not call back here.
    if (QOpenGLContext *current = context()) {
        disconnect(current, nullptr, this, nullptr);
    }
}

void MetalView::setDelegate(MetalSurfaceDelegate *delegate)
{
    if (delegate_ == delegate) {
        return;
    }
    // The old delegate releases its resources in the old context before the pointer changes.
    releaseContextResources();
    delegate_ = delegate;
    // Without a valid context, initializeGL or the first paintGL sets up the new delegate instead.
    if (delegate_ && context() && context()->isValid()) {
        makeCurrent();
        delegate_->initializeGL(*this);
        initialized_ = true;
        doneCurrent();
    }
    update();
}

void MetalView::detachDelegate(MetalSurfaceDelegate *delegate)
{
    if (delegate_ == delegate) {
        setDelegate(nullptr);
    }
}

QSize MetalView::drawableSize() const
{
    const double ratio = devicePixelRatioF();
    // Device pixels, rounded: a 101 by 50 widget at ratio 1.25 gives 126 by 63 (126.25 and 62.5
    // rounded).
    return {static_cast<int>(std::lround(width() * ratio)), static_cast<int>(std::lround(height() * ratio))};
}

void MetalView::initializeGL()
{
    // A move to another top-level window gives the widget a new context; the old one announces its end.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &MetalView::releaseContextResources,
            Qt::UniqueConnection);
    if (delegate_) {
        delegate_->initializeGL(*this);
        initialized_ = true;
    }
}

void MetalView::paintGL()
{
    if (delegate_) {
        // Sets up lazily when no earlier step did so for this delegate and context.
        if (!initialized_) {
            delegate_->initializeGL(*this);
            initialized_ = true;
        }
        delegate_->drawInMetalView(*this);
    }
}

void MetalView::releaseContextResources()
{
    // With nothing set up there is nothing to release, but the flag is still cleared.
    if (!initialized_ || !delegate_) {
        initialized_ = false;
        return;
    }
    initialized_ = false;
    // Without a valid context the delegate still gets releaseGL, with nothing current, so it can
    // drop its handles.
    const bool haveContext = context() && context()->isValid();
    if (haveContext) {
        makeCurrent();
    }
    delegate_->releaseGL(*this);
    if (haveContext) {
        doneCurrent();
    }
}

} // namespace kestrix
