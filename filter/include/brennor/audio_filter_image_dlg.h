#pragma once
// The sound-image placement dialog without its window: markers and paths on
// the top view, their mapping to filter positions, presets in "SImage.ini",
// trajectory files, and the preview protocol with the host. A GUI creates
// the window around this object, writes the control values into it before
// calling a handler and shows its state afterwards.
#include "brennor/audio_filter_image.h"

#include <functional>
#include <string>
#include <vector>

// A view point: x, y, z and a fourth value (1 for points of a trajectory).
struct VIEWPOINT {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;
};

// A rectangle in pixels, right and bottom exclusive.
struct RECT {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    std::int32_t Width() const { return right - left; }
    std::int32_t Height() const { return bottom - top; }
    bool operator==(const RECT&) const = default;
};

class CAudioFilterImageDlg : public platform::Window {
public:
    static constexpr int IDD = 1146;
    // Control ids of template 1146.
    enum : int {
        IDC_PREVIEW = 1002,
        IDC_VIEW3D = 1020,
        IDC_ZOOM = 1022,
        IDC_ZOOM_SPIN = 1024,
        IDC_CHANNEL_2 = 1025,
        IDC_CHANNEL_4 = 1042,
        IDC_CHANNEL_51 = 3008,
        IDC_PRESET_SAVE = 1033,
        IDC_PRESET_DELETE = 1035,
        IDC_TOPVIEW = 1036,
        IDC_PATH_POINT = 1038,
        IDC_PATH_LINE = 1070,
        IDC_PATH_CURVE = 1071,
        IDC_HELP_TEXT = 1039,
        IDC_LINK = 1043,
        IDC_ROTATE = 1090,
        IDC_PRESET_LIST = 1092,
        IDC_DRAW = 1097,
        IDC_READ_X = 1099,
        IDC_READ_Y = 1202,
        IDC_READ_Z = 1204,
        IDC_TRJ_LOAD = 1205,
        IDC_TRJ_SAVE = 1206,
        IDC_METHOD_POSITIONAL = 1244,
        IDC_METHOD_MOVING = 1245,
        IDC_CLEAR = 1246,
        IDC_OPEN = 1444,
        IDC_HEAD_DATA = 1207, // "Head data": the default head or a SOFA file's
    };
    static constexpr int kDrawTimer = 26433; // samples the cursor while a curve is drawn
    static constexpr int kDrawPeriodMs = 50; // cursor sampling period of a drawn curve
    static constexpr int kActiveInset = 15;  // pixels of the top view left out on every side
    static constexpr int kLineGrab = 6;      // half size of the square that grabs the line start
    static constexpr int kLineSteps = 10;    // steps between the two ends of a line path
    static constexpr float kPixelScale = 0.025f; // units per pixel before squaring
    static constexpr int kZoomMin = 1, kZoomMax = 100, kZoomDefault = 10;

    explicit CAudioFilterImageDlg(CAudioFilterImage* pFilter, platform::HWND pParent = nullptr);
    ~CAudioFilterImageDlg() override;

    // Runs the dialog modally through the installed runner (a GUI shows the
    // window and returns IDOK or IDCANCEL); without one it returns IDCANCEL
    // and changes nothing.
    int DoModal();
    using ModalRunner = std::function<int(CAudioFilterImageDlg&)>;
    // Installs the process-wide runner; an empty function restores the default.
    static void SetModalRunner(ModalRunner runner);

    // ---- window life (the GUI calls these)
    // Sets the top view and 3D view rectangles (dialog client pixels) and
    // runs the initialisation: markers from the filter or "LastData", path
    // type applied, presets listed.
    void OnInitDialog(const RECT& rcTopView, const RECT& rc3DView);
    // OK: saves "LastData" and copies path type, markers and drawn path into the filter.
    void OnOK();
    // Window destroyed: WM_AGENT_STOP(0, 0) to the host, lists emptied.
    void OnDestroy();

    // ---- top view (points relative to the view's top-left)
    void OnLButtonDown(POINT pt);
    void OnMouseMove(POINT pt);
    void OnLButtonUp(POINT pt);
    // Timer 26433: the cursor (from m_cursorInView) joins the drawn curve.
    void OnTimer(std::uintptr_t nIDEvent);
    bool IsCaptured() const { return m_bCapture; }
    bool IsInActiveArea(POINT pt) const;
    POINT ClampToActiveArea(POINT pt) const;
    POINT ViewCenter() const;

    // ---- controls
    void OnPathType(int nPathType); // radios "Point", "Line", "Curve"
    void OnMethodPositional();
    void OnMethodMoving();
    void OnClear();
    void OnRotate();
    void OnZoomChange(int nZoom);
    void OnPresetSave();
    void OnPresetDelete(int nIndex);
    void OnPresetSelect(int nIndex);
    // "Load": the file's points become the filter's trajectory (a moving
    // source); a file without points changes nothing and says so.
    void OnTrajectoryLoad();
    // "Save": writes the path the filter follows (or its fixed place) in the
    // form "Load" reads.
    void OnTrajectorySave();
    void OnOpen();
    // "Head data": the default head, or a SOFA file the user picks. The
    // choice is used by every sound-image filter of the program and kept as
    // "HeadData" in the section "LastData" (empty for the default); a file
    // that is no usable head is refused with its reason and the head in use
    // stays.
    void OnHeadDefault();
    void OnHeadOpenSofa();
    // At initialisation: the remembered head, unless another was chosen already
    // (on the command line).
    void ApplyRememberedHead();

    // ---- preview protocol
    // "&Preview": toggles the running flag; on start copies the method and
    // output channel into the filter; sends WM_AGENT_PLAY(this).
    void PreviewFilter();
    void Play() { PreviewFilter(); }
    // The same toggle, but sends WM_AGENT_STOP(this).
    void Stop();
    // Only sends WM_AGENT_STOP(this).
    void PreviewFilterStop();
    // Flips the preview flag and the button caption; starting hands the
    // dialog's method and output channel to the filter.
    void TogglePreview();
    // WM_AGENT_STOP from the host: preview ended. Returns 1.
    platform::LRESULT OnFilterPreviewEnd();
    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;

    // ---- paths and markers
    void ClearDrawPoint();
    void AddDrawPoint(POINT pt);
    void ClearImagePoint();
    // The filter's fixed source from the position marker; the read-outs follow.
    void UpdatePoint();
    // The x, y, z read-outs from the filter's source and the zoom.
    void UpdateReadouts();
    // The marker's place when nothing restores one: the filter's first
    // source, straight ahead, in whole pixels of the top view.
    POINT FirstPosition() const;
    // Builds the view point list for the path type and writes it, mapped,
    // into the filter's trajectory.
    void UpdateLinePoints();
    void SetInitialParameters();
    // Top-view pixel (relative to the view) to filter units: each axis is
    // sign(d) * (0.025 * |d|)^2 of the offset d from the view centre; z = 0.
    POS3D RealCoord(POINT pt) const;
    // The top-view pixel of a place in filter units (the inverse of
    // RealCoord, z left out), rounded to the nearest pixel.
    POINT ViewCoord(const POS3D& pos) const;
    // The 12 points of a line path from start to end.
    static std::vector<POINT> LinePath(POINT start, POINT end);

    // ---- settings
    std::string SettingsFile() const; // m_strPath + "SImage.ini"
    // Reads a preset section; 0 when it has no "Method".
    int LoadAttributes(const std::string& section);
    void WriteAttributes(const std::string& section);
    int LoadLastParameters() { return LoadAttributes("LastData"); }
    void SaveLastParameters() { WriteAttributes("LastData"); }
    // Fills m_listPreset with every section but "LastData", in file order.
    void LoadPreset();
    // Drawn points from a "PathTypeDraw" value ("x,y," repeated); stops at
    // the first incomplete pair.
    static std::vector<POINT> ParseDrawPoints(const std::string& value);
    // Points of a trajectory file: x y z triples in filter units,
    // whitespace separated.
    static std::vector<VIEWPOINT> ReadTrajectory(const std::string& path);
    // Writes points as "x y z" lines that ReadTrajectory reads back. false on failure.
    static bool WriteTrajectory(const std::string& path, const std::vector<VIEWPOINT>& points);

    // Help text of a path type (string table entries 1..3).
    static const char* HelpText(int nPathType);

    CAudioFilterImage* m_pFilter; // subject, not owned
    platform::HWND m_pParent;

    // Exchanged control values.
    int m_nMethod = 0; // 0 positional, 1 moving
    int m_nOutChannel = 0;
    int m_nX = 0; // coordinate read-outs
    int m_nY = 0;
    int m_nZ = 0;
    // The read-outs before they are cut to whole numbers: what the fields
    // show, so a source less than a unit from the head does not read 0 0 0.
    double m_fX = 0, m_fY = 0, m_fZ = 0;
    int m_nZoom = kZoomDefault;
    int m_nPathType = 0;
    int m_nViewPointCount = 0;

    RECT m_rcTopView{};
    RECT m_rc3DView{};
    POINT m_ptPosition{}, m_ptPositionOrg{};
    POINT m_ptLineStart{}, m_ptLineStartOrg{};
    POINT m_ptLineEnd{}, m_ptLineEndOrg{};
    int m_nLineDrag = -1; // 0 start, 1 end
    std::vector<POINT> m_listDrawPoint;
    std::vector<VIEWPOINT> m_arrayPoint;   // view point list
    std::vector<VIEWPOINT> m_arrayTrail;   // filled and emptied with the view point list
    std::vector<VIEWPOINT> m_arrayPointOK; // copy taken at OK
    std::vector<std::string> m_listPreset; // preset list 1092

    bool m_bPreview = false;
    bool m_bCapture = false;
    bool m_bInitialized = false;
    bool m_bRotating = false;
    bool m_bDrawEnabled = false; // "&Draw" and "Clear"
    // The filter follows a path loaded from a trajectory file (in filter
    // units), which the views show, until a path is made on the top view.
    bool m_bTrajectoryLoaded = false;
    POINT m_ptClick{};
    std::string m_strPreviewCaption = "&Preview";
    std::string m_strRotateCaption = "Rotate";
    std::string m_strHelpText;
    // The last trajectory file; empty until one is chosen.
    std::string m_strTrajectoryPath;
    // Initial name of the trajectory file dialogs: the last file, else m_strPath + "*.trj".
    std::string TrajectoryPath() const;
    std::string m_strWavePath; // chosen with "OPEN"; read by the host after WM_AGENT_LOAD

    // Set by the window: the cursor in top-view pixels, read by the drawing
    // timer; and a notice that the state changed outside a handler the
    // window called (host messages, timer ticks), so it repaints.
    std::function<POINT()> m_cursorInView;
    std::function<void()> m_onChanged;

private:
    void Changed();
    // Clear and "Positional" also drop a loaded path from the filter; the
    // source goes back to the position marker.
    void DropLoadedPath();
    void ApplyPathType();
};
