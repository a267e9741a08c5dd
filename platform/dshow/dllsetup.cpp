/*
 * Writes and removes the registry entries that let COM create the module's classes, and has
 * filters with setup data entered in or removed from the DirectShow filter mapper.
 * AMovieDllRegisterServer2 drives both directions over g_Templates: class keys first and filters
 * second when registering, the reverse when unregistering. g_hInst must already be set, because
 * the module path is derived from it. The first failure ends the call, and what was done up to
 * then stays.
 */
#include "dllsetup.h"

#include <string>
#include <vector>

#include <uuids.h>
#include <wrl/client.h>

#include "classfactory.h"

using Microsoft::WRL::ComPtr;

namespace
{
std::wstring ClassKeyPath(REFCLSID clsid)
{
    // A GUID in text form is 38 characters with braces and dashes, 39 with the terminator, so 40
    // is enough.
    WCHAR text[40] = {};
    StringFromGUID2(clsid, text, ARRAYSIZE(text));
    return std::wstring(L"CLSID\\") + text;
}

HRESULT SetStringValue(HKEY hkey, LPCWSTR name, LPCWSTR value)
{
    // REG_SZ data is sized in bytes with its terminator: "Both" gives (4 + 1) * 2 = 10. A null
    // name sets the key's default value.
    const DWORD cb = static_cast<DWORD>((wcslen(value) + 1) * sizeof(WCHAR));
    return HRESULT_FROM_WIN32(RegSetValueExW(hkey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), cb));
}

// Owns an open registry key.
class CRegKey
{
public:
    CRegKey() = default;
    CRegKey(const CRegKey&) = delete;
    CRegKey& operator=(const CRegKey&) = delete;
    ~CRegKey()
    {
        if (m_hkey != nullptr)
            RegCloseKey(m_hkey);
    }
    // Call it once per object: a second call would overwrite m_hkey without closing the first key.
    HRESULT Create(HKEY parent, LPCWSTR path)
    {
        return HRESULT_FROM_WIN32(RegCreateKeyExW(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                  KEY_READ | KEY_WRITE, nullptr, &m_hkey, nullptr));
    }
    HKEY Get() const { return m_hkey; }

private:
    HKEY m_hkey = nullptr;
};

HRESULT DeleteKeyTree(HKEY parent, LPCWSTR path)
{
    const LSTATUS status = RegDeleteTreeW(parent, path);
    // A missing key counts as deleted, so first installations and repeated removals succeed.
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND)
    {
        // RegDeleteTreeW empties the key; remove the key itself too.
        const LSTATUS removed = RegDeleteKeyW(parent, path);
        if (removed == ERROR_SUCCESS || removed == ERROR_FILE_NOT_FOUND)
            return S_OK;
        return HRESULT_FROM_WIN32(removed);
    }
    return HRESULT_FROM_WIN32(status);
}

// COM for the duration of a registration call; a thread already in another
// apartment keeps it.
class CComScope
{
public:
    CComScope()
        : m_hr(CoInitialize(nullptr))
    {
    }
    CComScope(const CComScope&) = delete;
    CComScope& operator=(const CComScope&) = delete;
    ~CComScope()
    {
        // CoInitialize succeeds with S_FALSE when the thread already has COM in this mode, and
        // that call needs its CoUninitialize too; after RPC_E_CHANGED_MODE there is nothing to
        // balance.
        if (SUCCEEDED(m_hr))
            CoUninitialize();
    }

private:
    const HRESULT m_hr;
};

HRESULT ModulePath(std::wstring& path)
{
    std::vector<WCHAR> buffer(MAX_PATH);
    for (;;)
    {
        const DWORD length = GetModuleFileNameW(g_hInst, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return HRESULT_FROM_WIN32(GetLastError());
        // A length equal to the buffer size means the path was cut. A 300-character path fills 260
        // on the first call, then fits in 520.
        if (length < buffer.size())
        {
            path.assign(buffer.data(), length);
            return S_OK;
        }
        buffer.resize(buffer.size() * 2);
    }
}

HRESULT RegisterFilters(BOOL bRegister)
{
    bool anySetupData = false;
    for (int i = 0; i < g_cTemplates; ++i)
        anySetupData = anySetupData || g_Templates[i].m_pAMovieSetup_Filter != nullptr;
    // Modules without filter setup data never need the mapper.
    if (!anySetupData)
        return S_OK;

    // Released on return, while the caller's CComScope is still open.
    ComPtr<IFilterMapper2> mapper;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mapper));
    if (FAILED(hr))
        return hr;
    for (int i = 0; i < g_cTemplates; ++i)
    {
        if (g_Templates[i].m_pAMovieSetup_Filter == nullptr)
            continue;
        hr = AMovieSetupRegisterFilter2(g_Templates[i].m_pAMovieSetup_Filter, mapper.Get(), bRegister);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}
} // namespace

HRESULT AMovieSetupRegisterServer(REFCLSID clsServer, LPCWSTR szDescription, LPCWSTR szFileName,
                                  LPCWSTR szThreadingModel, LPCWSTR szServerType)
{
    if (szDescription == nullptr || szFileName == nullptr || szThreadingModel == nullptr || szServerType == nullptr)
        return E_POINTER;
    CRegKey classKey;
    HRESULT hr = classKey.Create(HKEY_CLASSES_ROOT, ClassKeyPath(clsServer).c_str());
    if (FAILED(hr))
        return hr;
    hr = SetStringValue(classKey.Get(), nullptr, szDescription);
    if (FAILED(hr))
        return hr;

    // A server key left by an earlier installation may carry stale values.
    hr = DeleteKeyTree(classKey.Get(), szServerType);
    if (FAILED(hr))
        return hr;
    CRegKey serverKey;
    hr = serverKey.Create(classKey.Get(), szServerType);
    if (FAILED(hr))
        return hr;
    hr = SetStringValue(serverKey.Get(), nullptr, szFileName);
    if (FAILED(hr))
        return hr;
    return SetStringValue(serverKey.Get(), L"ThreadingModel", szThreadingModel);
}

HRESULT AMovieSetupUnregisterServer(REFCLSID clsServer)
{
    return DeleteKeyTree(HKEY_CLASSES_ROOT, ClassKeyPath(clsServer).c_str());
}

HRESULT AMovieDllRegisterServer2(BOOL bRegister)
{
    std::wstring path;
    HRESULT hr = ModulePath(path);
    if (FAILED(hr))
        return hr;

    CComScope com;
    if (bRegister)
    {
        for (int i = 0; i < g_cTemplates; ++i)
        {
            const CFactoryTemplate& entry = g_Templates[i];
            hr = AMovieSetupRegisterServer(*entry.m_ClsID, entry.m_Name, path.c_str());
            if (FAILED(hr))
                return hr;
        }
        return RegisterFilters(TRUE);
    }

    // Filter entries go first, so if this fails the class keys are still in place.
    hr = RegisterFilters(FALSE);
    if (FAILED(hr))
        return hr;
    for (int i = 0; i < g_cTemplates; ++i)
    {
        hr = AMovieSetupUnregisterServer(*g_Templates[i].m_ClsID);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}
