#pragma once
// The framework's COM contract: class ids, categories, media types, format
// blocks and interfaces shared by the filter module, VqxComponents.dll and
// every framework filter. GUIDs are inline constants, so any number of
// translation units and modules can include this header.

#include <windows.h>
#include <unknwn.h>
#include <oaidl.h>
#include <rpcndr.h>

#include <cstddef>

#define VQX_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)                                                      \
    inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

// ---------------------------------------------------------------------------
// Classes

// Velotra ChangeDetection, the transform filter.
VQX_GUID(CLSID_VqxChangeDetection, 0xCD0518C0, 0xF1A7, 0x11D2, 0x8E, 0x76, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2);
// Velotra Signal Adapter, the pass-through filter of the same module.
VQX_GUID(CLSID_VqxSignalAdapter, 0x760AC0BD, 0xB62E, 0x4C85, 0x91, 0x51, 0x54, 0x7D, 0xC6, 0xE2, 0x14, 0x04);
// The framework allocator of VqxComponents.dll.
VQX_GUID(CLSID_VqxMemAllocator, 0x1D1798E0, 0xFE3C, 0x11D2, 0x8E, 0x84, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2);
// The stream description object of VqxComponents.dll.
VQX_GUID(CLSID_VqxStreamDescription, 0x1D1798E1, 0xFE3C, 0x11D2, 0x8E, 0x84, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2);
// The framework's property page of VqxComponents.dll.
VQX_GUID(CLSID_VqxPropertyPage, 0x1D1798E2, 0xFE3C, 0x11D2, 0x8E, 0x84, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2);

// ---------------------------------------------------------------------------
// Filter categories

VQX_GUID(CLSID_VqxTransformFilterCategory, 0xA7C154B1, 0xC008, 0x11D2, 0x84, 0xEB, 0x00, 0x60, 0x08, 0x96, 0x29, 0x6E);
VQX_GUID(CLSID_VqxSourceFilterCategory, 0xA7C154B2, 0xC008, 0x11D2, 0x84, 0xEB, 0x00, 0x60, 0x08, 0x96, 0x29, 0x6E);

// ---------------------------------------------------------------------------
// Media types and format blocks (MEDIATYPE_Audio and FORMAT_WaveFormatEx are
// the platform's, from uuids.h / strmiids).

VQX_GUID(MEDIATYPE_VqxSignal, 0xD8174C63, 0xFE3D, 0x11D2, 0x8E, 0x84, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2);
VQX_GUID(MEDIATYPE_VqxSignal2, 0xA566B2CE, 0x266B, 0x48EB, 0x90, 0xA4, 0x3E, 0xB1, 0x17, 0xA5, 0x89, 0x2E);
VQX_GUID(MEDIATYPE_VqxSignalEx, 0xD8174C60, 0xFE3D, 0x11D2, 0x8E, 0x84, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2);
VQX_GUID(MEDIASUBTYPE_VqxSignal, 0xD8174C61, 0xFE3D, 0x11D2, 0x8E, 0x84, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2);
VQX_GUID(FORMAT_VqxSignal, 0xD8174C64, 0xFE3D, 0x11D2, 0x8E, 0x84, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2);
VQX_GUID(FORMAT_VqxSignal2, 0x36395600, 0x8229, 0x4233, 0x95, 0xE6, 0x53, 0x99, 0x23, 0xC3, 0x51, 0x4E);
VQX_GUID(FORMAT_VqxSignalEx, 0xD8174C62, 0xFE3D, 0x11D2, 0x8E, 0x84, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2);

#pragma pack(push, 1)

// FORMAT_VqxSignal: the first 16 bytes of WAVEFORMATEX.
struct VQXSIGNALFORMAT
{
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
};

// FORMAT_VqxSignal2: rates as doubles.
struct VQXSIGNALFORMAT2
{
    WORD wFormatTag;
    WORD nChannels;
    double dSamplesPerSec;
    double dAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
};

// FORMAT_VqxSignalEx: bytes 4 to 35 belong to the framework's other
// components and travel unchanged with the block.
struct VQXSIGNALFORMATEX
{
    WORD wFormatTag;
    WORD nChannels;
    BYTE abFormatData[32];
    WORD nBlockAlign;
    WORD wBitsPerSample;
};

#pragma pack(pop)

static_assert(sizeof(VQXSIGNALFORMAT) == 16);
static_assert(sizeof(VQXSIGNALFORMAT2) == 24 && offsetof(VQXSIGNALFORMAT2, nBlockAlign) == 20);
static_assert(sizeof(VQXSIGNALFORMATEX) == 40 && offsetof(VQXSIGNALFORMATEX, nBlockAlign) == 36);

// ---------------------------------------------------------------------------
// Interfaces
// clang-format off: the formatter does not read MIDL_INTERFACE(...) as the head of a class.

struct IVqxStreamDescription;

// The framework object identity. A pin answers it with its own
// non-delegating identity; the stream description is created for it and
// used as IVqxStreamDescription.
MIDL_INTERFACE("D23D42A3-FE39-11D2-8E84-00104BB924B2")
IVqxObject : public IUnknown{};
VQX_GUID(IID_IVqxObject, 0xD23D42A3, 0xFE39, 0x11D2, 0x8E, 0x84, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2);
__CRT_UUID_DECL(IVqxObject, 0xD23D42A3, 0xFE39, 0x11D2, 0x8E, 0x84, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2)

// Marker of an allocator of the framework's kind; it has no operations.
MIDL_INTERFACE("D23D42A0-FE39-11D2-8E84-00104BB924B2")
IVqxMemAllocator : public IUnknown{};
VQX_GUID(IID_IVqxMemAllocator, 0xD23D42A0, 0xFE39, 0x11D2, 0x8E, 0x84, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2);
__CRT_UUID_DECL(IVqxMemAllocator, 0xD23D42A0, 0xFE39, 0x11D2, 0x8E, 0x84, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2)

// Extended media sample of the framework allocator: a property block that
// travels with the sample, and two scale values (1.0 until set).
MIDL_INTERFACE("D23D42A1-FE39-11D2-8E84-00104BB924B2")
IVqxMediaSample : public IUnknown
{
    // A copy of the block in task memory; the caller frees it with
    // CoTaskMemFree. A sample without a block hands out an empty one.
    virtual HRESULT STDMETHODCALLTYPE GetPropertyBlock(ULONG * pcbBlock, BYTE * *ppBlock) = 0;
    // The sample keeps its own copy of the block.
    virtual HRESULT STDMETHODCALLTYPE SetPropertyBlock(ULONG cbBlock, const BYTE* pBlock) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetScale1(double scale) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetScale2(double scale) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetScale1(double* pScale) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetScale2(double* pScale) = 0;
};
VQX_GUID(IID_IVqxMediaSample, 0xD23D42A1, 0xFE39, 0x11D2, 0x8E, 0x84, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2);
__CRT_UUID_DECL(IVqxMediaSample, 0xD23D42A1, 0xFE39, 0x11D2, 0x8E, 0x84, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2)

// The framework allocator's samples also answer this extension, so that a
// property copy asks the block's size before it fetches a copy of the block
// (task memory even when it is empty). The same object as IVqxMediaSample.
MIDL_INTERFACE("1F3A22FC-62C4-48F3-9FE7-232CB3AE294F")
IVqxMediaSampleEx : public IVqxMediaSample
{
    // The size GetPropertyBlock would hand out.
    virtual HRESULT STDMETHODCALLTYPE GetPropertyBlockSize(ULONG * pcbBlock) = 0;
};
VQX_GUID(IID_IVqxMediaSampleEx, 0x1F3A22FC, 0x62C4, 0x48F3, 0x9F, 0xE7, 0x23, 0x2C, 0xB3, 0xAE, 0x29, 0x4F);
__CRT_UUID_DECL(IVqxMediaSampleEx, 0x1F3A22FC, 0x62C4, 0x48F3, 0x9F, 0xE7, 0x23, 0x2C, 0xB3, 0xAE, 0x29, 0x4F)

// The stream description: numbered value slots that a filter fills and
// passes downstream. Getters with a NULL out pointer give E_POINTER.
//   Op1/Op2   double slot 1 (get/set)      Op3/Op4   double slot 2
//   Op5/Op6   double slot 3                Op7/Op8   double slot 4
//   Op9       reset every slot, extensions included
//   Op10      copy the whole content of another description
//   Op11/Op12 text (get as a BSTR the caller frees / set, NULL = empty)
//   Op13/Op14 GUID slot                    Op15/Op16 integer slot 1
//   Op17/Op18 integer slot 2
// Defaults: doubles 1.0, integers 0, empty text, GUID_NULL.
MIDL_INTERFACE("D23D42A3-FE39-11D2-8E84-00104BB924B2")
IVqxStreamDescription : public IVqxObject
{
    virtual HRESULT STDMETHODCALLTYPE DescriptionOp1(double* pValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE DescriptionOp2(double value) = 0;
    virtual HRESULT STDMETHODCALLTYPE DescriptionOp3(double* pValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE DescriptionOp4(double value) = 0;
    virtual HRESULT STDMETHODCALLTYPE DescriptionOp5(double* pValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE DescriptionOp6(double value) = 0;
    virtual HRESULT STDMETHODCALLTYPE DescriptionOp7(double* pValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE DescriptionOp8(double value) = 0;
    virtual HRESULT STDMETHODCALLTYPE DescriptionOp9() = 0;
    virtual HRESULT STDMETHODCALLTYPE DescriptionOp10(IVqxStreamDescription * pSource) = 0;
    virtual HRESULT STDMETHODCALLTYPE DescriptionOp11(BSTR * pText) = 0;
    virtual HRESULT STDMETHODCALLTYPE DescriptionOp12(LPCWSTR text) = 0;
    virtual HRESULT STDMETHODCALLTYPE DescriptionOp13(GUID * pValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE DescriptionOp14(REFGUID value) = 0;
    virtual HRESULT STDMETHODCALLTYPE DescriptionOp15(LONG * pValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE DescriptionOp16(LONG value) = 0;
    virtual HRESULT STDMETHODCALLTYPE DescriptionOp17(LONG * pValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE DescriptionOp18(LONG value) = 0;
};
__CRT_UUID_DECL(IVqxStreamDescription, 0xD23D42A3, 0xFE39, 0x11D2, 0x8E, 0x84, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2)

// First extension of a stream description.
//   Op1/Op2   double slot (get/set)        Op3/Op4   integer slot
//   Op5/Op6   number of entries of the entry list (get/set; new entries 0)
//   Op7/Op8   entry at an index (get/set; setting past the end grows the list,
//             up to 1048576 entries; reading past the end gives E_INVALIDARG)
//   Op9/Op10  text (BSTR the caller frees / set, NULL = empty)
//   Op11/Op12 second double slot           Op13/Op14 GUID slot
//   Op15      reset this extension         Op16/Op17 pointer-sized slot
MIDL_INTERFACE("99825EDE-3394-11D3-8EAD-00104BB924B2")
IVqxDescriptionExtension1 : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Extension1Op1(double* pValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE Extension1Op2(double value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Extension1Op3(LONG * pValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE Extension1Op4(LONG value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Extension1Op5(ULONG * pCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE Extension1Op6(ULONG count) = 0;
    virtual HRESULT STDMETHODCALLTYPE Extension1Op7(LONG index, LONG * pValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE Extension1Op8(LONG index, LONG value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Extension1Op9(BSTR * pText) = 0;
    virtual HRESULT STDMETHODCALLTYPE Extension1Op10(LPCWSTR text) = 0;
    virtual HRESULT STDMETHODCALLTYPE Extension1Op11(double* pValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE Extension1Op12(double value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Extension1Op13(GUID * pValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE Extension1Op14(REFGUID value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Extension1Op15() = 0;
    virtual HRESULT STDMETHODCALLTYPE Extension1Op16(ULONG_PTR * pValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE Extension1Op17(ULONG_PTR value) = 0;
};
VQX_GUID(IID_IVqxDescriptionExtension1, 0x99825EDE, 0x3394, 0x11D3, 0x8E, 0xAD, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2);
__CRT_UUID_DECL(IVqxDescriptionExtension1, 0x99825EDE, 0x3394, 0x11D3, 0x8E, 0xAD, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2)

// Second extension of a stream description.
//   Op1/Op2   double slot (get/set)        Op3/Op4   integer slot
//   Op5       flags (get)                  Op6/Op7   pointer-sized slot
//   Op8       flags (set)
//   Op9       copy the parts selected by a mask from another extension
//             (1 double, 2 integer, 4 flags, 8 pointer-sized; itself is fine)
inline constexpr ULONG VQX_EXTENSION2_DOUBLE = 0x1;
inline constexpr ULONG VQX_EXTENSION2_INTEGER = 0x2;
inline constexpr ULONG VQX_EXTENSION2_FLAGS = 0x4;
inline constexpr ULONG VQX_EXTENSION2_POINTER = 0x8;
inline constexpr ULONG VQX_EXTENSION2_ALL = 0xF;

MIDL_INTERFACE("E68EA16E-8AD4-11D3-8F08-00104BB924B2")
IVqxDescriptionExtension2 : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Extension2Op1(double* pValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE Extension2Op2(double value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Extension2Op3(LONG * pValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE Extension2Op4(LONG value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Extension2Op5(ULONG * pFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Extension2Op6(ULONG_PTR * pValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE Extension2Op7(ULONG_PTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Extension2Op8(ULONG flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Extension2Op9(ULONG parts, IVqxDescriptionExtension2 * pSource) = 0;
};
VQX_GUID(IID_IVqxDescriptionExtension2, 0xE68EA16E, 0x8AD4, 0x11D3, 0x8F, 0x08, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2);
__CRT_UUID_DECL(IVqxDescriptionExtension2, 0xE68EA16E, 0x8AD4, 0x11D3, 0x8F, 0x08, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2)

// The framework's pin interface: three stream settings handed along a graph
// (description and enabled flag downstream, demand upstream).
MIDL_INTERFACE("D23D42A4-FE39-11D2-8E84-00104BB924B2")
IVqxPin : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE GetStreamDescription(IVqxStreamDescription * *ppDescription) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetStreamDescription(IVqxStreamDescription * pDescription) = 0;
    virtual HRESULT STDMETHODCALLTYPE PropagateStreamDescription() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDescriptionExtension1(IUnknown * *ppExtension) = 0;
    virtual HRESULT STDMETHODCALLTYPE ApplyDescriptionExtension1(ULONG_PTR arg) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDescriptionExtension2(IUnknown * *ppExtension) = 0;
    virtual HRESULT STDMETHODCALLTYPE ApplyDescriptionExtension2(ULONG_PTR arg) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStreamEnabled(BOOL * pEnabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetStreamEnabled(BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE PropagateStreamEnabled() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDemand(ULONG * pDemand) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDemand(ULONG demand) = 0;
    virtual HRESULT STDMETHODCALLTYPE PropagateDemand() = 0;
};
VQX_GUID(IID_IVqxPin, 0xD23D42A4, 0xFE39, 0x11D2, 0x8E, 0x84, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2);
__CRT_UUID_DECL(IVqxPin, 0xD23D42A4, 0xFE39, 0x11D2, 0x8E, 0x84, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2)

// A property page hands a filter a window and message numbers; the filter
// reports state, connection and setting changes there.
MIDL_INTERFACE("D23D42A5-FE39-11D2-8E84-00104BB924B2")
IVqxNotifyPropertyPage : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE SetNotifyWindow(HWND hwnd) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetStateMessage(UINT message) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetConnectionMessage(UINT message) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetChangeMessage(UINT message) = 0;
};
VQX_GUID(IID_IVqxNotifyPropertyPage, 0xD23D42A5, 0xFE39, 0x11D2, 0x8E, 0x84, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2);
__CRT_UUID_DECL(IVqxNotifyPropertyPage, 0xD23D42A5, 0xFE39, 0x11D2, 0x8E, 0x84, 0x00, 0x10, 0x4B, 0xB9, 0x24, 0xB2)

// The signal adapter's own settings. Channel: which channel of an interleaved
// input it passes on, 1 for the first (the default); persisted with the
// filter's IPersistStream. SetChannel takes 1 to 64 (E_INVALIDARG otherwise);
// a channel the connected input does not have is refused with E_INVALIDARG,
// and a change is refused with VFW_E_WRONG_STATE unless the filter is stopped
// (setting the channel it has is S_OK in any state). A change marks the
// filter dirty and is reported to a property page's window (the change
// message of IVqxNotifyPropertyPage). GetChannel: E_POINTER for NULL.
MIDL_INTERFACE("3AE4DCD2-FFE5-49AB-8A18-FF8E9FF1C58F")
IVqxSignalAdapter : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE GetChannel(ULONG * pChannel) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetChannel(ULONG channel) = 0;
};
VQX_GUID(IID_IVqxSignalAdapter, 0x3AE4DCD2, 0xFFE5, 0x49AB, 0x8A, 0x18, 0xFF, 0x8E, 0x9F, 0xF1, 0xC5, 0x8F);
__CRT_UUID_DECL(IVqxSignalAdapter, 0x3AE4DCD2, 0xFFE5, 0x49AB, 0x8A, 0x18, 0xFF, 0x8E, 0x9F, 0xF1, 0xC5, 0x8F)
// clang-format on
