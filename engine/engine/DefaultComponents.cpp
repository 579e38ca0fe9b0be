// The table of the real engine: every slot's component, in the table's order.
#include "engine/DefaultComponents.hpp"

#include "audio/CFFT.hpp"
#include "audio/CMF.hpp"
#include "audio/CMP3.hpp"
#include "audio/CSoundTouch.hpp"
#include "audio/CXAudio.hpp"
#include "core/CAddon.hpp"
#include "core/CAsset.hpp"
#include "core/CCommandLine.hpp"
#include "core/CLogger.hpp"
#include "core/CMessageBox.hpp"
#include "core/CNotifier.hpp"
#include "core/CProfiler.hpp"
#include "core/CSIMD.hpp"
#include "core/CSplash.hpp"
#include "engine/CSystem.hpp"
#include "font/CFont.hpp"
#include "graphics/CD3D11.hpp"
#include "graphics/CD3D11InputLayout.hpp"
#include "graphics/CD3D11Shader.hpp"
#include "graphics/CPostEffect.hpp"
#include "graphics/CTextureD3D11.hpp"
#include "graphics/Renderer2DComponents.hpp"
#include "graphics3d/CD3D11DeferredRenderer.hpp"
#include "graphics3d/CD3D11ForwardRenderer.hpp"
#include "graphics3d/CMeshD3D11.hpp"
#include "graphics3d/CModel.hpp"
#include "graphics3d/CPrimitive.hpp"
#include "graphics3d/Graphics3DPasses.hpp"
#include "gui/CApplicationUtility.hpp"
#include "gui/GUIComponent.hpp"
#include "image/CObjectDetection.hpp"
#include "image/CQR.hpp"
#include "image/GDIPlus.hpp"
#include "io/CConfig.hpp"
#include "io/CFileMonitor.hpp"
#include "platform/CClipboard.hpp"
#include "platform/CCursor.hpp"
#include "platform/CDialog.hpp"
#include "platform/CDragdrop.hpp"
#include "platform/CIME.hpp"
#include "platform/CInput.hpp"
#include "platform/CInternet.hpp"
#include "platform/CMidi.hpp"
#include "platform/CNetwork.hpp"
#include "platform/CWindow.hpp"
#include "sensors/CKinectV1.hpp"
#include "sensors/CKinectV2.hpp"
#include "sensors/CTobiiEyeX.hpp"
#include "sensors/CWebcam.hpp"
#include "video/CEffect.hpp"
#include "video/CMediaPlayer.hpp"

namespace qil {

// Lists the factory for every component of the real engine and returns the list by value. The
// entries are function names, not calls, so no component is constructed here. EngineMain hands the
// table to RunEngine, which builds the QuillonEngine from it only after PrepareProcess has done
// what must precede every thread and X connection. Start-up and the frame loop then reach the
// components through the engine, by interface type, so replacing an implementation means changing
// its entry here while the callers stay as they are.
ComponentTable DefaultComponentTable() {
  // Position ties a factory to its slot: the entries carry no key, and the numbers beside them are
  // plain comments that the compiler does not check. An entry put in or moved shifts what follows
  // it, so the list and its numbers must change together with the slot order. That order is not
  // the order of initialisation, which CSystem::init spells out itself: the file monitor at 5 is
  // initialised before the config at 1, and the cursor at 39 before the profiler at 23. Entries
  // without MakeComponent, such as 29 and 31, name a factory function of their own.
  return ComponentTable{
      /*  0 */ MakeComponent<CCommandLine>,
      /*  1 */ MakeComponent<CConfig>,
      /*  2 */ MakeComponent<CLogger>,
      /*  3 */ MakeComponent<CSystem>,
      /*  4 */ MakeComponent<CSplash>,
      /*  5 */ MakeComponent<CFileMonitor>,
      /*  6 */ MakeComponent<CSIMD>,
      /*  7 */ MakeComponent<CGDIPlus>,
      /*  8 */ MakeComponent<CObjectDetection>,
      /*  9 */ MakeComponent<CQR>,
      /* 10 */ MakeComponent<CSoundTouch>,
      /* 11 */ MakeComponent<CMF>,
      /* 12 */ MakeComponent<CMP3>,
      /* 13 */ MakeComponent<CFFT>,
      /* 14 */ MakeComponent<CInternet>,
      /* 15 */ MakeComponent<CNetwork>,
      /* 16 */ MakeComponent<CMidi>,
      /* 17 */ MakeComponent<CWindow>,
      /* 18 */ MakeComponent<CNotifier>,
      /* 19 */ MakeComponent<CMessageBox>,
      /* 20 */ MakeComponent<CClipboard>,
      /* 21 */ MakeComponent<CDragdrop>,
      /* 22 */ MakeComponent<CDialog>,
      /* 23 */ MakeComponent<CProfiler>,
      /* 24 */ MakeComponent<CIME>,
      /* 25 */ MakeComponent<CInput>,
      /* 26 */ MakeComponent<CKinectV1>,
      /* 27 */ MakeComponent<CKinectV2>,
      /* 28 */ MakeComponent<CTobiiEyeX>,
      /* 29 */ MakeSoundComponent,
      /* 30 */ MakeComponent<CMediaPlayer>,
      /* 31 */ MakeGraphicsComponent,
      /* 32 */ MakeComponent<CTextureD3D11>,
      /* 33 */ MakeComponent<CD3D11Shader>,
      /* 34 */ MakeComponent<CD3D11InputLayout>,
      /* 35 */ MakeRenderer2DComponent,
      /* 36 */ MakeFullScreenTriangleComponent,
      /* 37 */ MakeComponent<CFont>,
      /* 38 */ MakeGUIComponent,
      /* 39 */ MakeComponent<CCursor>,
      /* 40 */ MakeComponent<CWebcam>,
      /* 41 */ MakeComponent<CMeshD3D11>,
      /* 42 */ MakeComponent<CPrimitive>,
      /* 43 */ MakeComponent<CModel>,
      /* 44 */ MakeComponent<CD3D11DeferredRenderer>,
      /* 45 */ MakeComponent<CD3D11ForwardRenderer>,
      /* 46 */ MakeComponent<CPostEffect>,
      /* 47 */ MakeComponent<CEffect>,
      /* 48 */ MakeComponent<CAsset>,
      /* 49 */ MakeComponent<CApplicationUtility>,
      /* 50 */ MakeComponent<CAddon>,
  };
}

}  // namespace qil
