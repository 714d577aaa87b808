// DirectShow as the game calls it: a filter graph that plays a movie file into a renderer
// filter of the game's own, with its media control, position, events and audio volume.
//
// Files are decoded with FFmpeg on one decoding thread per running graph. Video reaches the
// renderer as a platform decoder would deliver it: RGB24 in a VIDEOINFOHEADER, rows bottom-up
// (positive height), rows padded to four bytes, each frame at its time on the graph clock (the
// sound's when the graph plays sound, else QueryPerformanceCounter), late frames dropped. Sound
// is resampled to the mixer's rate and plays in a DirectSound buffer of the graph's own.
//
// Source filters: an ASF file's source (WMV) splits its streams itself and has no pin named
// "Output"; any other source (AVI) has one "Output" pin that carries the whole file.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/base/types.h"
#include "platform/base/unknown.h"

using REFTIME = double;           // seconds
using REFERENCE_TIME = LONGLONG;  // 100-nanosecond units
using LONG_PTR = std::intptr_t;
using OAFilterState = LONG;

// Result codes.
inline constexpr HRESULT VFW_S_PARTIAL_RENDER = 0x00040242;
inline constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = HR(0x80040207);
inline constexpr HRESULT VFW_E_ALREADY_CONNECTED = HR(0x80040204);
inline constexpr HRESULT VFW_E_NOT_CONNECTED = HR(0x80040209);
inline constexpr HRESULT VFW_E_NOT_FOUND = HR(0x80040216);
inline constexpr HRESULT VFW_E_CANNOT_CONNECT = HR(0x80040217);
inline constexpr HRESULT VFW_E_CANNOT_RENDER = HR(0x80040218);
inline constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = HR(0x8004022A);
inline constexpr HRESULT VFW_E_INVALID_FILE_FORMAT = HR(0x8004022F);
inline constexpr HRESULT VFW_E_UNKNOWN_FILE_TYPE = HR(0x80040240);
inline constexpr HRESULT VFW_E_NOT_IN_GRAPH = HR(0x8004025F);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = HR(0x80040154);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = HR(0x80040110);

// Event codes.
inline constexpr LONG EC_COMPLETE = 0x01;

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

// Class and interface identities.
inline constexpr CLSID CLSID_FilterGraph{
    0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IGraphBuilder{
    0x56A868A9, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaControl{
    0x56A868B1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaPosition{
    0x56A868B2, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IBasicAudio{
    0x56A868B3, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaEvent{
    0x56A868B6, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaEventEx{
    0x56A868C0, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IBaseFilter{
    0x56A86895, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IPin{
    0x56A86891, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaSample{
    0x56A8689A, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

// Media types.
inline constexpr GUID MEDIATYPE_Video{
    0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIATYPE_Audio{
    0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIASUBTYPE_RGB24{
    0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_RGB32{
    0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_RGB555{
    0xE436EB7C, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_YUY2{
    0x32595559, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIASUBTYPE_YV12{
    0x32315659, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIASUBTYPE_PCM{
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID FORMAT_VideoInfo{
    0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr GUID FORMAT_VideoInfo2{
    0xF72A76A0, 0xEB0A, 0x11D0, {0xAC, 0xE4, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
inline constexpr GUID FORMAT_WaveFormatEx{
    0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

inline constexpr DWORD BI_RGB = 0;

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // positive: rows bottom-up; negative: top-down
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(offsetof(BITMAPINFOHEADER, biHeight) == 8);

struct VIDEOINFOHEADER {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER) == 88);
static_assert(offsetof(VIDEOINFOHEADER, AvgTimePerFrame) == 40);
static_assert(offsetof(VIDEOINFOHEADER, bmiHeader) == 48);

struct VIDEOINFOHEADER2 {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  DWORD dwInterlaceFlags;
  DWORD dwCopyProtectFlags;
  DWORD dwPictAspectRatioX;
  DWORD dwPictAspectRatioY;
  DWORD dwControlFlags;
  DWORD dwReserved2;
  BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER2) == 112);
static_assert(offsetof(VIDEOINFOHEADER2, bmiHeader) == 72);

struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  GUID formattype;
  IUnknown* pUnk;
  ULONG cbFormat;
  BYTE* pbFormat;  // cbFormat bytes: a VIDEOINFOHEADER for FORMAT_VideoInfo
};

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

class IBaseFilter;

class IPin : public IUnknown {
 public:
  virtual HRESULT QueryDirection(PIN_DIRECTION* direction) = 0;
  // The pin this one is connected to (a new reference), or VFW_E_NOT_CONNECTED.
  virtual HRESULT ConnectedTo(IPin** pin) = 0;
};

class IBaseFilter : public IUnknown {
 public:
  // The pin of this name (a new reference), or VFW_E_NOT_FOUND.
  virtual HRESULT FindPin(LPCWSTR id, IPin** pin) = 0;
};

class IMediaSample : public IUnknown {
 public:
  virtual HRESULT GetPointer(BYTE** buffer) = 0;
  virtual LONG GetSize() = 0;
  virtual LONG GetActualDataLength() = 0;
  // Stream times of the frame's start and end.
  virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
  // Ours, not DirectShow's: S_OK with the subtype of the sample's pixels when the graph wrote
  // them in the layout the renderer asked for (CBaseVideoRenderer::GetFrameLayout); S_FALSE,
  // *subtype untouched, when they are in the connected type.
  virtual HRESULT GetSubtype(GUID*) { return S_FALSE; }
};

class IGraphBuilder : public IUnknown {
 public:
  // The graph holds a reference to the filter until it is released.
  virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
  // Opens a movie file (a Windows-style or Linux path; letter case need not match) as a source.
  // A file FFmpeg cannot open gives VFW_E_NOT_FOUND (missing) or VFW_E_UNKNOWN_FILE_TYPE, and
  // one line on stderr naming the file and FFmpeg's reason.
  virtual HRESULT AddSourceFilter(LPCWSTR path, LPCWSTR name, IBaseFilter** filter) = 0;
  // Connects an output pin to an input pin: video to the renderer, nothing else.
  virtual HRESULT Connect(IPin* out, IPin* in) = 0;
  // Renders everything an output pin carries: video to a renderer filter in the graph, sound
  // to the graph's sound output. VFW_S_PARTIAL_RENDER when a stream could not be rendered.
  virtual HRESULT Render(IPin* out) = 0;
  // A new source for the file, every stream of it rendered as by Render.
  virtual HRESULT RenderFile(LPCWSTR path, LPCWSTR playList) = 0;
};

class IMediaControl : public IUnknown {
 public:
  virtual HRESULT Run() = 0;
  // Stops the decoding thread and waits for it (bounded); never call it while holding the
  // lock the renderer takes in DoRenderSample.
  virtual HRESULT Stop() = 0;
};

class IMediaPosition : public IUnknown {
 public:
  virtual HRESULT put_CurrentPosition(REFTIME time) = 0;
  virtual HRESULT get_CurrentPosition(REFTIME* time) = 0;
  virtual HRESULT get_StopTime(REFTIME* time) = 0;
};

class IMediaEvent : public IUnknown {
 public:
  // The next event, waiting up to `timeout` milliseconds; E_ABORT when there is none.
  virtual HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeout) = 0;
  virtual HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
};
class IMediaEventEx : public IMediaEvent {};

class IBasicAudio : public IUnknown {
 public:
  // Hundredths of a decibel, -10000..0; E_NOTIMPL when the graph plays no sound.
  virtual HRESULT put_Volume(LONG volume) = 0;
  virtual HRESULT get_Volume(LONG* volume) = 0;
};

// Creates CLSID_FilterGraph only.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);
