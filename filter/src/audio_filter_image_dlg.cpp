/*
 * Lets the user place the filter's sound source on a top view: one marker, a two-point line, or a
 * curve drawn with the mouse. Pixel offsets from the view centre are turned into the filter's room
 * units by a square law. The handlers write straight into the filter's fields (m_posSource,
 * m_nMethod, the trajectory through SetTrajectory), so the filter follows the dialog's edits.
 * Presets and the last head choice live as profile sections in SImage.ini in the filter's folder,
 * and trajectories are text files of x y z triples. OnInitDialog must run first, since it stores
 * the view rectangles that ViewCenter and every conversion rely on.
 */
#include "brennor/audio_filter_image_dlg.h"
#include "brennor/head_data.h"

#include "platform/archive.h"
#include "platform/profile.h"
#include "platform/ui.h"
#include "platform/winpath.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <strings.h>

namespace {

constexpr const char* kLastData = "LastData";
constexpr const char* kWaveFilter = "Wave Files (*.wav)|*.wav|All Files (*.*)|*.*||";
constexpr const char* kSofaFilter = "SOFA Files (*.sofa)|*.sofa|All Files (*.*)|*.*||";
constexpr const char* kHeadDataKey = "HeadData";
constexpr const char* kTrajectoryFilter = "Trajectory File(*.trj)|*.trj|All Files(*.*)|*.*||";

// A string with no leading number gives 0, so a missing key reads as method or path type 0.
int ToInt(const std::string& s) {
    return static_cast<int>(std::strtol(s.c_str(), nullptr, 10));
}

// sign(d) * (0.025 * |d|)^2 with sign(0) = +1.
float MapAxis(float d) {
    // Squaring makes distance grow with the square of the pixel offset: small moves near the
    // centre stay fine while the edge reaches far. The sign is put back after squaring, which
    // loses it. ViewCoord inverts this.
    const float a = CAudioFilterImageDlg::kPixelScale * std::fabs(d);
    return d < 0 ? -(a * a) : a * a;
}

} // namespace

CAudioFilterImageDlg::CAudioFilterImageDlg(CAudioFilterImage* pFilter, platform::HWND pParent)
    : m_pFilter(pFilter), m_pParent(pParent) {}

CAudioFilterImageDlg::~CAudioFilterImageDlg() {
    platform::KillTimer(this, kDrawTimer);
}

namespace {
CAudioFilterImageDlg::ModalRunner& Runner() {
    // A function-local static, so every dialog shares one runner, built on first use and empty
    // until SetModalRunner fills it.
    static CAudioFilterImageDlg::ModalRunner runner;
    return runner;
}
} // namespace

void CAudioFilterImageDlg::SetModalRunner(ModalRunner runner) {
    Runner() = std::move(runner);
}

int CAudioFilterImageDlg::DoModal() {
    // With no runner installed nothing is shown and the result is IDCANCEL.
    return Runner() ? Runner()(*this) : platform::IDCANCEL;
}

void CAudioFilterImageDlg::Changed() {
    if (m_onChanged) m_onChanged();
}

// Path type 0 and any value outside 1..2 get the single-marker text.
const char* CAudioFilterImageDlg::HelpText(int nPathType) {
    switch (nPathType) {
    case 1:
        return "Red points is position of sound creation. \nOne point is start location of sound "
               "creation. Another point is end position. \nYou can move the point by mouse left "
               "click or drag.";
    case 2:
        return "Click left mouse button to create red point or drag to trace a trail.  \nYou can "
               "make sound source trail.";
    default:
        return "Red point is position of sound creation. You can move the point by mouse left "
               "click or drag.";
    }
}

// ------------------------------------------------------------------ window life

void CAudioFilterImageDlg::OnInitDialog(const RECT& rcTopView, const RECT& rc3DView) {
    // The rectangles are stored before anything calls ViewCenter, because SetInitialParameters and
    // FirstPosition depend on them.
    m_rcTopView = rcTopView;
    m_rc3DView = rc3DView;
    m_bDrawEnabled = false;
    m_nZoom = kZoomDefault;
    m_bInitialized = true;

    bool restored = false; // a position marker came from the filter or the settings
    // Markers come from the filter, and a zero POINT counts as unset, so a marker at exactly (0,0)
    // keeps the default from SetInitialParameters.
    if (!m_pFilter->m_bLoadLast) {
        SetInitialParameters();
        m_nPathType = m_pFilter->m_nPathType;
        if (m_pFilter->m_ptPosition != POINT{}) {
            m_ptPosition = m_ptPositionOrg = m_pFilter->m_ptPosition;
            restored = true;
        }
        if (m_pFilter->m_ptLineStart != POINT{})
            m_ptLineStart = m_ptLineStartOrg = m_pFilter->m_ptLineStart;
        if (m_pFilter->m_ptLineEnd != POINT{})
            m_ptLineEnd = m_ptLineEndOrg = m_pFilter->m_ptLineEnd;
        if (!m_pFilter->m_listDrawPoint.empty()) m_listDrawPoint = m_pFilter->m_listDrawPoint;
    } else if (LoadLastParameters()) {
        restored = true;
    } else {
        SetInitialParameters();
    }

    // Runs after the markers are settled, so the trajectory or source position it pushes to the
    // filter comes from them.
    ApplyPathType();
    if (m_nMethod == 1) m_bDrawEnabled = true;
    LoadPreset();
    ApplyRememberedHead();

    // Without a restored marker the source starts straight ahead of the
    // listener (down the top view), as near as the full-level distance;
    // a restored one is kept.
    if (!restored) m_ptPosition = m_ptPositionOrg = FirstPosition();
    // Pushes the marker into the filter's m_posSource and refreshes the readouts.
    UpdatePoint();
    Changed();
}

void CAudioFilterImageDlg::OnOK() {
    // Writing the markers back to the filter lets a later OnInitDialog without m_bLoadLast restore
    // them.
    if (m_nMethod == 1) m_arrayPointOK = m_arrayPoint;
    SaveLastParameters();
    m_pFilter->m_nPathType = m_nPathType;
    m_pFilter->m_ptPosition = m_ptPosition;
    m_pFilter->m_ptLineStart = m_ptLineStart;
    m_pFilter->m_ptLineEnd = m_ptLineEnd;
    m_pFilter->ClearDrawPoint();
    m_pFilter->m_listDrawPoint = m_listDrawPoint;
}

void CAudioFilterImageDlg::OnDestroy() {
    // Stops any running preview and kills the draw timer, so no OnTimer arrives after teardown.
    platform::SendMessage(brennor::GetMainWindow(), WM_AGENT_STOP, 0, 0);
    platform::KillTimer(this, kDrawTimer);
    m_bCapture = false;
    m_bInitialized = false;
    ClearDrawPoint();
    ClearImagePoint();
}

// ------------------------------------------------------------------ top view

POINT CAudioFilterImageDlg::ViewCenter() const {
    // In view-local pixels: the rectangle's own origin is not added.
    return {m_rcTopView.Width() / 2, m_rcTopView.Height() / 2};
}

bool CAudioFilterImageDlg::IsInActiveArea(POINT pt) const {
    // Half-open bounds: the inset is inside on the left and top, and the right and bottom edges
    // minus the inset are outside.
    return pt.x >= kActiveInset && pt.x < m_rcTopView.Width() - kActiveInset &&
           pt.y >= kActiveInset && pt.y < m_rcTopView.Height() - kActiveInset;
}

POINT CAudioFilterImageDlg::ClampToActiveArea(POINT pt) const {
    // The max keeps the upper bound at or above kActiveInset on a view narrower than twice the
    // inset, as std::clamp needs lo <= hi.
    const int right = std::max(kActiveInset, m_rcTopView.Width() - kActiveInset - 1);
    const int bottom = std::max(kActiveInset, m_rcTopView.Height() - kActiveInset - 1);
    return {std::clamp(pt.x, kActiveInset, right), std::clamp(pt.y, kActiveInset, bottom)};
}

POS3D CAudioFilterImageDlg::RealCoord(POINT pt) const {
    // The z coordinate is always 0, so the top view places sources on the horizontal plane.
    const POINT c = ViewCenter();
    return {MapAxis(float(pt.x - c.x)), MapAxis(float(pt.y - c.y)), 0.0f};
}

POINT CAudioFilterImageDlg::ViewCoord(const POS3D& pos) const {
    const POINT c = ViewCenter();
    // The square root undoes MapAxis's square, and lround picks the nearest pixel, so a converted
    // point maps back to about the same place.
    auto pixels = [](float v) {
        const float d = std::sqrt(std::fabs(v)) / kPixelScale;
        return static_cast<std::int32_t>(std::lround(v < 0 ? -d : d));
    };
    return {c.x + pixels(pos.x), c.y + pixels(pos.y)};
}

void CAudioFilterImageDlg::OnLButtonDown(POINT pt) {
    // A press outside the active area starts no capture, so the later move and release events do
    // nothing.
    if (!IsInActiveArea(pt)) return;
    // An edit on the top view replaces a loaded path with the view's own.
    if (m_bTrajectoryLoaded) ApplyPathType();
    switch (m_nPathType) {
    case 0:
        m_ptPosition = m_ptPositionOrg = pt;
        UpdatePoint();
        break;
    case 1:
        // The start point is grabbed only inside a half-open square of 2*kLineGrab around it; a
        // press anywhere else moves the end point there.
        if (pt.x >= m_ptLineStart.x - kLineGrab && pt.x < m_ptLineStart.x + kLineGrab &&
            pt.y >= m_ptLineStart.y - kLineGrab && pt.y < m_ptLineStart.y + kLineGrab) {
            m_ptLineStart = m_ptLineStartOrg = pt;
            m_nLineDrag = 0;
        } else {
            m_ptLineEnd = m_ptLineEndOrg = pt;
            m_nLineDrag = 1;
        }
        break;
    case 2:
        // A new curve replaces the old one and begins at the press point; the timer then samples
        // the cursor.
        ClearDrawPoint();
        AddDrawPoint(pt);
        platform::SetTimer(this, kDrawTimer, kDrawPeriodMs);
        break;
    default:
        break;
    }
    // The press point anchors the drag: moves are measured from it and added to the positions
    // saved at the press.
    m_ptClick = pt;
    m_bCapture = true;
    Changed();
}

void CAudioFilterImageDlg::OnMouseMove(POINT pt) {
    if (!m_bCapture) return;
    // Clamping comes first, so the cursor's share of the offset stays inside the active area.
    pt = ClampToActiveArea(pt);
    const POINT offset{pt.x - m_ptClick.x, pt.y - m_ptClick.y};
    if (m_nPathType == 0) {
        m_ptPosition = {m_ptPositionOrg.x + offset.x, m_ptPositionOrg.y + offset.y};
        UpdatePoint();
    } else if (m_nPathType == 1) {
        // Any other m_nLineDrag value moves neither end.
        if (m_nLineDrag == 0)
            m_ptLineStart = {m_ptLineStartOrg.x + offset.x, m_ptLineStartOrg.y + offset.y};
        else if (m_nLineDrag == 1)
            m_ptLineEnd = {m_ptLineEndOrg.x + offset.x, m_ptLineEndOrg.y + offset.y};
    } else {
        return; // a curve follows the timer, not the mouse
    }
    Changed();
}

void CAudioFilterImageDlg::OnTimer(std::uintptr_t nIDEvent) {
    if (nIDEvent != kDrawTimer || !m_bCapture || m_nPathType != 2) return;
    // Without a cursor callback the curve only repeats the press point.
    AddDrawPoint(ClampToActiveArea(m_cursorInView ? m_cursorInView() : m_ptClick));
    Changed();
}

void CAudioFilterImageDlg::OnLButtonUp(POINT) {
    if (!m_bCapture) return;
    m_bCapture = false;
    // Lines and curves rebuild the trajectory on release, not on every move.
    if (m_nPathType == 1 || m_nPathType == 2) UpdateLinePoints();
    if (m_nPathType == 2) platform::KillTimer(this, kDrawTimer);
    Changed();
}

// ------------------------------------------------------------------ controls

void CAudioFilterImageDlg::ApplyPathType() {
    // Lines and curves force the moving method in both the dialog and the filter. A single marker
    // forces the positional method and drops the loaded-file flag.
    if (m_nPathType == 1 || m_nPathType == 2) {
        m_nMethod = 1;
        UpdateLinePoints();
        m_pFilter->m_nMethod = 1;
    } else {
        m_bTrajectoryLoaded = false;
        m_nMethod = 0;
        UpdatePoint();
        m_pFilter->m_nMethod = 0;
    }
    m_strHelpText = HelpText(m_nPathType);
}

void CAudioFilterImageDlg::OnPathType(int nPathType) {
    m_nPathType = std::clamp(nPathType, 0, 2);
    ApplyPathType();
    Changed();
}

void CAudioFilterImageDlg::OnMethodPositional() {
    m_nMethod = 0;
    m_bDrawEnabled = false;
    ClearImagePoint();
    // Only a path loaded from a file is removed from the filter; a view-built trajectory stays.
    DropLoadedPath();
    Changed();
}

void CAudioFilterImageDlg::DropLoadedPath() {
    if (!m_bTrajectoryLoaded) return;
    m_bTrajectoryLoaded = false;
    m_pFilter->SetTrajectory({});
    UpdatePoint(); // the source goes back to the position marker
}

void CAudioFilterImageDlg::OnMethodMoving() {
    m_nMethod = 1;
    m_bDrawEnabled = true;
    Changed();
}

void CAudioFilterImageDlg::OnClear() {
    ClearImagePoint();
    DropLoadedPath();
    Changed();
}

void CAudioFilterImageDlg::OnRotate() {
    m_bRotating = !m_bRotating;
    if (!m_bRotating)
        m_strRotateCaption = "Rotate";
    else
        m_strRotateCaption = m_bPreview && m_nMethod == 1 ? "Default" : "Stop";
    Changed();
}

void CAudioFilterImageDlg::OnZoomChange(int nZoom) {
    if (!m_bInitialized) return;
    // Zoom edits before OnInitDialog are ignored.
    m_nZoom = std::clamp(nZoom, kZoomMin, kZoomMax);
    UpdateReadouts();
    Changed();
}

void CAudioFilterImageDlg::UpdateReadouts() {
    // The source shown in the 3D view, scaled by the zoom (x10).
    const POS3D& c = m_pFilter->m_posSource;
    // The readout is the source coordinate times zoom/10. At zoom 20 an x of 1.5 shows as 3.0, and
    // trunc makes -2.7 read as -2 rather than -3.
    m_fX = m_nZoom * c.x * 0.1;
    m_fY = m_nZoom * c.y * 0.1;
    m_fZ = m_nZoom * c.z * 0.1;
    m_nX = static_cast<int>(std::trunc(m_fX));
    m_nY = static_cast<int>(std::trunc(m_fY));
    m_nZ = static_cast<int>(std::trunc(m_fZ));
}

POINT CAudioFilterImageDlg::FirstPosition() const {
    // Whole pixels toward the front, rounded down so the place stays
    // within the full-level distance.
    const float ahead = CAudioFilterImage::kFirstSource.y;
    const POINT c = ViewCenter();
    // Truncating the pixel count keeps MapAxis of the result at or below the wanted distance.
    return {c.x, c.y + static_cast<std::int32_t>(std::sqrt(ahead) / kPixelScale)};
}

void CAudioFilterImageDlg::OnPresetSave() {
    const auto name = platform::Ui().PromptString("Get Preset Name", platform::kPromptLabel,
                                                  platform::kPromptMaxLength);
    // A cancelled prompt or an empty name saves nothing.
    if (!name || name->empty()) return;
    // Section names match case-insensitively in the file, so a name that
    // differs only in case would overwrite another preset: refuse it too.
    const bool exists = std::any_of(m_listPreset.begin(), m_listPreset.end(), [&](auto& p) {
        return strcasecmp(p.c_str(), name->c_str()) == 0;
    });
    // The reserved section for the last settings is refused as a preset name in any letter case.
    if (exists || strcasecmp(name->c_str(), kLastData) == 0) {
        platform::MessageBox("Aready exist preset name", "", platform::MB_OK);
        return;
    }
    m_listPreset.push_back(*name);
    WriteAttributes(*name);
    Changed();
}

void CAudioFilterImageDlg::OnPresetDelete(int nIndex) {
    if (nIndex < 0 || nIndex >= int(m_listPreset.size())) return;
    const std::string name = m_listPreset[nIndex];
    const int answer =
        platform::MessageBox("Command check : Delete \"" + name + "\" Preset ?", "Warring",
                             platform::MB_YESNO | platform::MB_ICONQUESTION);
    if (answer != platform::IDYES) return;
    m_listPreset.erase(m_listPreset.begin() + nIndex);
    // The section leaves the file only after the user answers Yes.
    platform::DeleteProfileSection(name, SettingsFile());
    Changed();
}

void CAudioFilterImageDlg::OnPresetSelect(int nIndex) {
    if (nIndex < 0 || nIndex >= int(m_listPreset.size())) return;
    // LoadAttributes returns 0 for a section with no Method key and then changes nothing; only the
    // help text is refreshed.
    if (LoadAttributes(m_listPreset[nIndex]) && (m_nPathType == 1 || m_nPathType == 2)) {
        // The trajectory follows the path the view now shows.
        UpdateLinePoints();
        m_pFilter->m_nMethod = m_nMethod;
    }
    m_strHelpText = HelpText(m_nPathType);
    Changed();
}

std::string CAudioFilterImageDlg::TrajectoryPath() const {
    // The host sets the filter's folder after construction: follow it until a file is chosen.
    return m_strTrajectoryPath.empty() ? m_pFilter->m_strPath + "*.trj" : m_strTrajectoryPath;
}

void CAudioFilterImageDlg::OnTrajectoryLoad() {
    const auto path = platform::Ui().GetOpenFileName(kTrajectoryFilter, TrajectoryPath(), "trj");
    if (!path) return;
    m_strTrajectoryPath = *path;
    // The chosen path is kept even when reading fails, so the next file dialog opens there.
    const std::vector<VIEWPOINT> points = ReadTrajectory(*path);
    if (points.empty()) {
        platform::MessageBox("The trajectory file holds no x y z points:\n\n" + *path, "",
                             platform::MB_OK | platform::MB_ICONWARNING);
        return;
    }
    // The view lists hold the loaded path alone, also while a preview runs,
    // and the filter follows it from its next block on.
    m_nMethod = 1;
    ClearImagePoint();
    m_bDrawEnabled = true;
    std::vector<POS3D> trajectory;
    for (const VIEWPOINT& v : points) {
        // The file's points go to the view lists and the filter unchanged, already in room units
        // and not passed through MapAxis.
        m_arrayPoint.push_back(v);
        m_arrayTrail.push_back(v);
        trajectory.push_back({v.x, v.y, v.z});
    }
    m_pFilter->SetTrajectory(trajectory);
    m_pFilter->m_nMethod = 1;
    // The source starts at the first point, so the readouts show it before playback moves it.
    m_pFilter->m_posSource = trajectory.front();
    UpdateReadouts();
    m_bTrajectoryLoaded = true;
    Changed();
}

void CAudioFilterImageDlg::OnTrajectorySave() {
    const auto path = platform::Ui().GetSaveFileName(kTrajectoryFilter, TrajectoryPath(), "trj");
    if (!path) return;
    m_strTrajectoryPath = *path;
    // What the filter plays, in its own units: the path of a moving source,
    // else the fixed place as a path of one point.
    std::vector<VIEWPOINT> points;
    // The smaller of the stored count and the vector size keeps the reads inside m_pPoints.
    const int count = std::min<int>(m_pFilter->m_nPointCount, int(m_pFilter->m_pPoints.size()));
    if (m_nMethod == 1 && count > 0) {
        for (int i = 0; i < count; ++i) {
            const POS3D& p = m_pFilter->m_pPoints[i];
            points.push_back({p.x, p.y, p.z, 1.0f});
        }
    } else {
        const POS3D& p = m_pFilter->m_posSource;
        points.push_back({p.x, p.y, p.z, 1.0f});
    }
    if (!WriteTrajectory(*path, points))
        platform::MessageBox("Can't write the trajectory file:\n\n" + *path, "",
                             platform::MB_OK | platform::MB_ICONWARNING);
}

void CAudioFilterImageDlg::OnOpen() {
    std::error_code ec;
    // The working directory is saved so it can be put back after the file dialog; that happens
    // only when reading it succeeded.
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    const auto path = platform::Ui().GetOpenFileName(kWaveFilter, "", "");
    if (!path) return;
    m_strWavePath = *path;
    if (!ec) std::filesystem::current_path(cwd, ec);
    // The chosen file is left in m_strWavePath for the main window's load request.
    platform::SendMessage(brennor::GetMainWindow(), WM_AGENT_LOAD, 0, 0);
}

// ------------------------------------------------------------------ head data

void CAudioFilterImageDlg::OnHeadDefault() {
    // An empty name returns to the default head, and the remembered choice is blanked to match.
    brennor::UseHeadData("");
    platform::WriteProfileString(kLastData, kHeadDataKey, "", SettingsFile());
    Changed();
}

void CAudioFilterImageDlg::OnHeadOpenSofa() {
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    const auto path = platform::Ui().GetOpenFileName(kSofaFilter, brennor::HeadDataInUse(), "sofa");
    if (!ec) std::filesystem::current_path(cwd, ec);
    if (!path) return;
    try {
        // The path is remembered only when it loads, so a file that failed is not retried at the
        // next start.
        brennor::UseHeadData(*path);
    } catch (const brennor::HeadDataError& e) {
        platform::MessageBox(e.what(), "Head data", platform::MB_OK | platform::MB_ICONWARNING);
        Changed();
        return;
    }
    platform::WriteProfileString(kLastData, kHeadDataKey, *path, SettingsFile());
    Changed();
}

void CAudioFilterImageDlg::ApplyRememberedHead() {
    // A head already in use for the process wins over the remembered one. A failing remembered
    // file is reported but stays in the settings.
    if (!brennor::HeadDataInUse().empty()) return;
    const std::string remembered =
        platform::GetProfileString(kLastData, kHeadDataKey, "", SettingsFile());
    if (remembered.empty()) return;
    try {
        brennor::UseHeadData(remembered);
    } catch (const brennor::HeadDataError& e) {
        platform::MessageBox(e.what(), "Head data", platform::MB_OK | platform::MB_ICONWARNING);
    }
}

// ------------------------------------------------------------------ preview protocol

void CAudioFilterImageDlg::TogglePreview() {
    m_bPreview = !m_bPreview;
    // Starting a preview copies the dialog's method and output channel to the filter first.
    if (m_bPreview) {
        m_pFilter->m_nMethod = m_nMethod;
        m_pFilter->m_nOutChannel = m_nOutChannel;
        m_strPreviewCaption = "&Stop";
    } else {
        m_strPreviewCaption = "&Preview";
    }
}

void CAudioFilterImageDlg::PreviewFilter() {
    TogglePreview();
    // The dialog itself travels as wParam.
    platform::SendMessage(brennor::GetMainWindow(), WM_AGENT_PLAY,
                          reinterpret_cast<platform::WPARAM>(this), 0);
    Changed();
}

void CAudioFilterImageDlg::Stop() {
    TogglePreview();
    PreviewFilterStop();
    Changed();
}

void CAudioFilterImageDlg::PreviewFilterStop() {
    platform::SendMessage(brennor::GetMainWindow(), WM_AGENT_STOP,
                          reinterpret_cast<platform::WPARAM>(this), 0);
}

platform::LRESULT CAudioFilterImageDlg::OnFilterPreviewEnd() {
    // The preview has ended, whatever the flag said before.
    m_bPreview = false;
    m_strPreviewCaption = "&Preview";
    Changed();
    return 1;
}

platform::LRESULT CAudioFilterImageDlg::WindowProc(platform::UINT message, platform::WPARAM wParam,
                                                   platform::LPARAM) {
    // A stop message returns 1 after resetting the preview state; timer messages go to OnTimer,
    // which checks the timer id, and everything returns 0.
    if (message == WM_AGENT_STOP) return OnFilterPreviewEnd();
    if (message == platform::WM_TIMER) OnTimer(wParam);
    return 0;
}

// ------------------------------------------------------------------ paths and markers

void CAudioFilterImageDlg::ClearDrawPoint() {
    m_listDrawPoint.clear();
}

void CAudioFilterImageDlg::AddDrawPoint(POINT pt) {
    m_listDrawPoint.push_back(pt);
}

void CAudioFilterImageDlg::ClearImagePoint() {
    m_arrayPoint.clear();
    m_arrayTrail.clear();
}

void CAudioFilterImageDlg::UpdatePoint() {
    m_pFilter->m_posSource = RealCoord(m_ptPosition);
    UpdateReadouts();
}

std::vector<POINT> CAudioFilterImageDlg::LinePath(POINT start, POINT end) {
    // Ten equal steps truncated to whole pixels, then the exact end. From (0,0) to (95,-47) the
    // step is (9,-4): the tenth point is (90,-40), followed by (95,-47).
    std::vector<POINT> path{start};
    // Whole-pixel steps: the last one can fall short of the end by up to 9 pixels per axis.
    const int sx = static_cast<int>((end.x - start.x) * 0.1);
    const int sy = static_cast<int>((end.y - start.y) * 0.1);
    for (int k = 1; k <= kLineSteps; ++k)
        path.push_back({start.x + k * sx, start.y + k * sy});
    path.push_back(end);
    return path;
}

void CAudioFilterImageDlg::UpdateLinePoints() {
    // The view lists hold pixels here, mapped with the same centre and MapAxis as RealCoord. For
    // path type 0 the existing lists are mapped as they are.
    auto toView = [](POINT p) { return VIEWPOINT{float(p.x), float(p.y), 0.0f, 1.0f}; };
    if (m_nPathType == 1) {
        m_arrayPoint.clear();
        for (POINT p : LinePath(m_ptLineStart, m_ptLineEnd))
            m_arrayPoint.push_back(toView(p));
    } else if (m_nPathType == 2) {
        m_arrayPoint.clear();
        for (POINT p : m_listDrawPoint)
            m_arrayPoint.push_back(toView(p));
    }
    const POINT c = ViewCenter();
    std::vector<POS3D> trajectory;
    trajectory.reserve(m_arrayPoint.size());
    for (const VIEWPOINT& v : m_arrayPoint)
        trajectory.push_back(
            {MapAxis(float(int(v.x) - c.x)), MapAxis(float(int(v.y) - c.y)), 0.0f});
    m_pFilter->SetTrajectory(trajectory);
    // The trajectory now comes from the view, so it no longer counts as loaded from a file.
    m_bTrajectoryLoaded = false;
    m_arrayTrail = m_arrayPoint;
}

void CAudioFilterImageDlg::SetInitialParameters() {
    const POINT c = ViewCenter();
    // The marker starts 50 pixels up and left of the centre, and the line runs diagonally through
    // the centre.
    m_ptPosition = m_ptPositionOrg = {c.x - 50, c.y - 50};
    m_ptLineStart = m_ptLineStartOrg = {c.x - 50, c.y - 50};
    m_ptLineEnd = m_ptLineEndOrg = {c.x + 50, c.y + 50};
}

// ------------------------------------------------------------------ settings

std::string CAudioFilterImageDlg::SettingsFile() const {
    return platform::SettingsFile(m_pFilter->m_strPath, "SImage.ini");
}

// Parses the "x,y," pairs that WriteAttributes writes, each number ending in a comma.
// "10,20,30,40," gives two points. "10,20,30" gives one, because the lone 30 has no comma. A
// non-number or an overflow stops parsing and keeps the points read so far.
std::vector<POINT> CAudioFilterImageDlg::ParseDrawPoints(const std::string& value) {
    std::vector<POINT> points;
    const char* p = value.c_str();
    // One number followed by a comma; false when either is missing.
    auto take = [&p](std::int32_t& out) {
        char* end = nullptr;
        errno = 0;
        const long v = std::strtol(p, &end, 10);
        if (end == p || *end != ',' || errno == ERANGE) return false;
        out = static_cast<std::int32_t>(std::clamp<long>(v, INT32_MIN, INT32_MAX));
        p = end + 1;
        return true;
    };
    POINT pt;
    while (*p && take(pt.x) && take(pt.y))
        points.push_back(pt);
    return points;
}

int CAudioFilterImageDlg::LoadAttributes(const std::string& section) {
    const std::string file = SettingsFile();
    auto get = [&](const char* key) { return platform::GetProfileString(section, key, "", file); };
    const std::string method = get("Method");
    // A section without Method counts as absent, and nothing is changed.
    if (method.empty()) return 0;
    // The method is taken as stored, while the path type and channel are clamped to 0..2.
    m_nMethod = ToInt(method);
    m_nPathType = std::clamp(ToInt(get("PATHTYPE")), 0, 2);
    m_nOutChannel = std::clamp(ToInt(get("Channel")), 0, 2);
    (void)get("Size"); // the list is rebuilt from the path, not sized from the file

    POINT pt{};
    // Both numbers must parse, or the marker stays where it was.
    if (std::sscanf(get("PathTypePoint").c_str(), "%d,%d", &pt.x, &pt.y) == 2) {
        m_ptPosition = m_ptPositionOrg = pt;
        UpdatePoint();
    }
    POINT s{}, e{};
    if (std::sscanf(get("PathTypeLine").c_str(), "%d,%d,%d,%d", &s.x, &s.y, &e.x, &e.y) == 4) {
        m_ptLineStart = m_ptLineStartOrg = s;
        m_ptLineEnd = m_ptLineEndOrg = e;
    }
    // The drawn list is always replaced, and becomes empty when the key is missing.
    ClearDrawPoint();
    m_listDrawPoint = ParseDrawPoints(get("PathTypeDraw"));
    Changed();
    return 1;
}

void CAudioFilterImageDlg::WriteAttributes(const std::string& section) {
    const std::string file = SettingsFile();
    auto put = [&](const char* key, const std::string& value) {
        platform::WriteProfileString(section, key, value, file);
    };
    char text[64];
    put("Method", std::to_string(m_nMethod));
    put("PATHTYPE", std::to_string(m_nPathType));
    put("Channel", std::to_string(m_nOutChannel));
    // Written for the file only; LoadAttributes reads it and ignores it.
    put("Size", std::to_string(m_arrayPoint.size()));
    std::snprintf(text, sizeof text, "%d,%d", m_ptPosition.x, m_ptPosition.y);
    put("PathTypePoint", text);
    std::snprintf(text, sizeof text, "%d,%d,%d,%d", m_ptLineStart.x, m_ptLineStart.y, m_ptLineEnd.x,
                  m_ptLineEnd.y);
    put("PathTypeLine", text);
    std::string draw;
    for (POINT p : m_listDrawPoint) {
        // Each pair ends with a comma, as ParseDrawPoints requires.
        std::snprintf(text, sizeof text, "%d,%d,", p.x, p.y);
        draw += text;
    }
    put("PathTypeDraw", draw);
}

void CAudioFilterImageDlg::LoadPreset() {
    m_listPreset.clear();
    // Every section except the last-settings one, in any letter case, is listed as a preset.
    for (std::string& name : platform::GetProfileSectionNames(SettingsFile()))
        if (strcasecmp(name.c_str(), kLastData) != 0) m_listPreset.push_back(std::move(name));
}

std::vector<VIEWPOINT> CAudioFilterImageDlg::ReadTrajectory(const std::string& path) {
    // Read whole and only as a regular file: a FIFO must not hang the dialog.
    std::vector<VIEWPOINT> points;
    std::vector<std::uint8_t> bytes;
    if (!platform::ReadFileBytes(path, bytes)) return points;
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    float x, y, z;
    // Reading stops at the first non-number or incomplete triple and keeps what came before, so "1
    // 2 3 4 5" yields one point.
    while (in >> x >> y >> z)
        points.push_back({x, y, z, 1.0f});
    return points;
}

bool CAudioFilterImageDlg::WriteTrajectory(const std::string& path,
                                           const std::vector<VIEWPOINT>& points) {
    // Written whole through a temporary file, so a failed save keeps the old file.
    std::string text;
    char line[64];
    for (const VIEWPOINT& v : points) { // 9 significant digits read back as the same float
        const int n = std::snprintf(line, sizeof line, "%.9g %.9g %.9g\n", v.x, v.y, v.z);
        // snprintf returns the length it wanted, which can exceed the buffer, and a negative value
        // on error. Clamping keeps the append within the bytes actually written.
        text.append(line, std::size_t(std::clamp(n, 0, int(sizeof line) - 1)));
    }
    return platform::WriteFileBytes(
        path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}
