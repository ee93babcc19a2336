// The 3D view of the placement dialog: the listener's head with nose and
// ears, the source and its trajectory, drawn with fixed-function OpenGL.
#include "brennor/ui/filter_dialogs.h"

#include <QGuiApplication>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <GL/gl.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace brennor::ui {
namespace {

// Distances are shown compressed, as the top view does: a place r units away
// appears sqrt(r) scene units away, so the 1, 4 and 9 unit rings (40, 80 and
// 120 pixels on the top view) are evenly spaced and fill the view at zoom 10,
// and a source 1 unit away sits clearly beside the head.
constexpr float kSceneToGl = 0.7f;
constexpr float kHeadRadius = 0.3f; // GL units: about 0.18 filter units
constexpr float kSourceRadius = 0.12f;
constexpr int kRotateMs = 40;       // 25 frames per second while rotating
constexpr float kRotateStep = 2.0f; // degrees per frame

struct GlPoint {
    float x, y, z;
};

// Filter units (+x right, +y ahead, +z up) to GL (+x right, +y up, -z ahead).
GlPoint Place(const POS3D& p, float scale) {
    const float r = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    const float k = r > 0 ? scale / std::sqrt(r) : 0.0f; // sqrt(r) / r
    return {p.x * k, p.z * k, -p.y * k};
}

void Vertex(const POS3D& p, float scale) {
    const GlPoint g = Place(p, scale);
    glVertex3f(g.x, g.y, g.z);
}

void Sphere(float cx, float cy, float cz, float rx, float ry, float rz) {
    constexpr int kStacks = 16, kSlices = 24;
    const float pi = std::numbers::pi_v<float>;
    for (int i = 0; i < kStacks; ++i) {
        const float a0 = pi * (float(i) / kStacks - 0.5f),
                    a1 = pi * (float(i + 1) / kStacks - 0.5f);
        glBegin(GL_QUAD_STRIP);
        for (int j = 0; j <= kSlices; ++j) {
            const float b = 2 * pi * float(j) / kSlices;
            for (float a : {a0, a1}) {
                const float nx = std::cos(a) * std::cos(b), ny = std::sin(a),
                            nz = std::cos(a) * std::sin(b);
                glNormal3f(nx / rx, ny / ry, nz / rz);
                glVertex3f(cx + rx * nx, cy + ry * ny, cz + rz * nz);
            }
        }
        glEnd();
    }
}

// Drawn with OpenGL into an offscreen framebuffer and shown as a picture:
// the window around it stays a plain raster window, so a repaint elsewhere
// in it (the progress slider ticking along) composes no OpenGL surface, and
// the scene is drawn again only when something in it changes (update()).
class View3D : public QWidget {
public:
    View3D(CAudioFilterImageDlg& dlg, QWidget* parent) : QWidget(parent), m_dlg(dlg) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        QSurfaceFormat format;
        format.setDepthBufferSize(16);
        format.setRedBufferSize(8);
        format.setGreenBufferSize(8);
        format.setBlueBufferSize(8);
        m_context.setFormat(format);
        m_context.create();
        m_surface.setFormat(m_context.format());
        m_surface.create();
        m_timer.setInterval(kRotateMs);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_fAngle = std::fmod(m_fAngle + kRotateStep, 360.0f);
            update();
        });
    }

    ~View3D() override {
        if (m_context.makeCurrent(&m_surface)) {
            m_fbo.reset();
            m_context.doneCurrent();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (m_dlg.m_bRotating != m_timer.isActive()) {
            if (m_dlg.m_bRotating) {
                m_timer.start();
            } else {
                m_timer.stop();
                m_fAngle = 0.0f; // leaving the rotating state returns to the default view
            }
        }
        // A repaint for another reason (exposed again, a neighbour redrawn)
        // shows the last frame.
        std::vector<float> scene = Scene();
        if (scene != m_scene || m_frame.isNull()) {
            Render();
            m_scene = std::move(scene);
        }
        QPainter p(this);
        p.drawImage(rect(), m_frame);
    }

private:
    void Render() {
        const qreal ratio = devicePixelRatioF();
        const QSize pixels = (QSizeF(size()) * ratio).toSize().expandedTo(QSize(1, 1));
        if (!m_context.makeCurrent(&m_surface)) return;
        if (!m_fbo || m_fbo->size() != pixels) {
            m_fbo = std::make_unique<QOpenGLFramebufferObject>(
                pixels, QOpenGLFramebufferObject::CombinedDepthStencil);
            if (!m_bInitialized) initializeGL();
            m_bInitialized = true;
        }
        m_fbo->bind();
        resizeGL(pixels.width(), pixels.height());
        paintGL();
        glFinish();
        m_frame = m_fbo->toImage();
        m_frame.setDevicePixelRatio(ratio);
        m_fbo->release();
        m_context.doneCurrent();
    }

    void initializeGL() {
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glEnable(GL_NORMALIZE);
        glEnable(GL_COLOR_MATERIAL);
        glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
        glShadeModel(GL_SMOOTH);
        const GLfloat ambient[] = {0.25f, 0.25f, 0.28f, 1.0f};
        glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    }

    void resizeGL(int w, int h) {
        glViewport(0, 0, w, h);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // 35 degree vertical field of view, near 1, far 50.
        const double aspect = h > 0 ? double(w) / h : 1.0;
        const double top = std::tan(35.0 * std::numbers::pi / 360.0);
        glFrustum(-top * aspect, top * aspect, -top, top, 1.0, 50.0);
        glMatrixMode(GL_MODELVIEW);
    }

    // Everything the scene shows: the source, the zoom, the angle and the path.
    std::vector<float> Scene() const {
        const CAudioFilterImage& f = *m_dlg.m_pFilter;
        const QSize pixels = (QSizeF(size()) * devicePixelRatioF()).toSize();
        std::vector<float> scene{
            f.m_posSource.x, f.m_posSource.y,        f.m_posSource.z,       float(m_dlg.m_nZoom),
            m_fAngle,        float(f.m_nPointCount), float(pixels.width()), float(pixels.height())};
        for (int i = 0; i < f.m_nPointCount && i < int(f.m_pPoints.size()); ++i)
            scene.insert(scene.end(), {f.m_pPoints[i].x, f.m_pPoints[i].y, f.m_pPoints[i].z});
        return scene;
    }

    void paintGL() {
        glClearColor(0.16f, 0.2f, 0.27f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glLoadIdentity();
        const GLfloat light[] = {2.0f, 5.0f, 6.0f, 0.0f};
        glLightfv(GL_LIGHT0, GL_POSITION, light);
        glTranslatef(0.0f, -0.3f, -8.0f);
        glRotatef(28.0f, 1.0f, 0.0f, 0.0f);
        glRotatef(m_fAngle, 0.0f, 1.0f, 0.0f);
        const float scale = kSceneToGl * float(m_dlg.m_nZoom) / 10.0f;

        // Floor rings at 1, 4 and 9 units (40, 80 and 120 pixels on the top view).
        glDisable(GL_LIGHTING);
        glColor3f(0.36f, 0.42f, 0.52f);
        for (float r : {1.0f, 2.0f, 3.0f}) { // sqrt of the distances
            glBegin(GL_LINE_LOOP);
            for (int i = 0; i < 72; ++i) {
                const float a = 2 * std::numbers::pi_v<float> * i / 72;
                glVertex3f(r * scale * std::cos(a), -kHeadRadius, r * scale * std::sin(a));
            }
            glEnd();
        }
        // Trajectory of a moving source.
        const CAudioFilterImage& f = *m_dlg.m_pFilter;
        if (f.m_nPointCount > 1) {
            glColor3f(1.0f, 0.85f, 0.25f);
            glLineWidth(2.0f);
            glBegin(GL_LINE_STRIP);
            for (int i = 0; i < f.m_nPointCount && i < int(f.m_pPoints.size()); ++i)
                Vertex(f.m_pPoints[i], scale);
            glEnd();
            glLineWidth(1.0f);
        }
        glEnable(GL_LIGHTING);

        // Head, ears to the sides, nose ahead (-z).
        glColor3f(0.93f, 0.76f, 0.62f);
        Sphere(0, 0, 0, kHeadRadius, kHeadRadius * 1.1f, kHeadRadius);
        glColor3f(0.85f, 0.66f, 0.52f);
        constexpr float k = kHeadRadius / 0.45f; // ears and nose keep the head's proportions
        Sphere(-kHeadRadius, 0, 0, 0.08f * k, 0.17f * k, 0.11f * k);
        Sphere(kHeadRadius, 0, 0, 0.08f * k, 0.17f * k, 0.11f * k);
        Sphere(0, -0.02f * k, -kHeadRadius, 0.08f * k, 0.1f * k, 0.14f * k);

        // The source.
        const GlPoint s = Place(f.m_posSource, scale);
        glColor3f(0.9f, 0.1f, 0.1f);
        Sphere(s.x, s.y, s.z, kSourceRadius, kSourceRadius, kSourceRadius);
    }

    CAudioFilterImageDlg& m_dlg;
    QOpenGLContext m_context;
    QOffscreenSurface m_surface;
    std::unique_ptr<QOpenGLFramebufferObject> m_fbo;
    bool m_bInitialized = false;
    QImage m_frame;
    std::vector<float> m_scene; // what m_frame shows
    QTimer m_timer;
    float m_fAngle = 0.0f;
};

} // namespace

bool OpenGLAvailable() {
    static const bool available = [] {
        const QString platform = QGuiApplication::platformName();
        if (platform == "offscreen" || platform == "minimal") return false;
        QOpenGLContext context;
        if (!context.create()) return false;
        QOffscreenSurface surface;
        surface.setFormat(context.format());
        surface.create();
        return surface.isValid() && context.makeCurrent(&surface);
    }();
    return available;
}

QWidget* CreateView3D(CAudioFilterImageDlg& dlg, QWidget* parent) {
    if (!OpenGLAvailable()) return nullptr;
    auto* view = new View3D(dlg, parent);
    return view;
}

} // namespace brennor::ui
