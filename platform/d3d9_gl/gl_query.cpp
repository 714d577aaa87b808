// Queries answered by OpenGL: occlusion counts samples that passed, events wait for a fence.
#include "platform/d3d9_gl/gl_impl.h"

namespace platform::d3d9_gl {
namespace {

using namespace platform::d3d9;

// Implements occlusion and event queries as one class with a phase: an occlusion query goes from
// building to issued, an event straight to issued. Issue and GetData take the context turn first
// and the device lock second, and make the context current before touching OpenGL. Issue draws
// merged geometry before it opens or closes a query, so the count or fence covers the draws made
// up to then. GetData answers S_FALSE until the result is there. The device's activeOcclusion is
// shared between queries and names the one OpenGL is counting for.
class GlQuery final : public Child<IDirect3DQuery9> {
 public:
  GlQuery(GlDevice* device, D3DQUERYTYPE type)
      : Child(device), gl_(device), bin_(device->impl().bin), type_(type) {}
  ~GlQuery() override {
    std::lock_guard lock(bin_->mutex);
    if (query_) bin_->queries.push_back(query_);
    if (sync_) bin_->syncs.push_back(sync_);
  }
  D3DQUERYTYPE GetType() override { return type_; }
  DWORD GetDataSize() override {
    return type_ == D3DQUERYTYPE_OCCLUSION ? sizeof(DWORD) : sizeof(BOOL);
  }

  HRESULT Issue(DWORD flags) override {
    ContextTurn turn(gl_);
    std::lock_guard lock(gl_->Mutex());
    GlDevice::Impl& m = gl_->impl();
    bool ready = BeginGl(gl_);
    if (ready) FlushMerged(gl_);
    if (flags & D3DISSUE_BEGIN) {
      if (type_ != D3DQUERYTYPE_OCCLUSION) return D3DERR_INVALIDCALL;
      if (ready) {
        // OpenGL counts one occlusion query at a time: a new one ends the one running.
        if (m.activeOcclusion) glEndQuery(GL_SAMPLES_PASSED);
        if (!query_) glGenQueries(1, &query_);
        glBeginQuery(GL_SAMPLES_PASSED, query_);
        m.activeOcclusion = query_;
      }
      // The phase advances even when the context could not be had, so the matching end call is
      // still accepted.
      phase_ = Phase::Building;
      return D3D_OK;
    }
    if (!(flags & D3DISSUE_END)) return D3DERR_INVALIDCALL;
    if (type_ == D3DQUERYTYPE_OCCLUSION) {
      if (phase_ != Phase::Building) return D3DERR_INVALIDCALL;
      // If another query began meanwhile, it already ended this one and took over activeOcclusion;
      // ending again here would stop the other query's count.
      if (ready && m.activeOcclusion == query_) {
        glEndQuery(GL_SAMPLES_PASSED);
        m.activeOcclusion = 0;
      }
    } else if (ready) {
      // Issuing an event again replaces its fence, so GetData waits for the latest issue.
      if (sync_) glDeleteSync(sync_);
      sync_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    }
    phase_ = Phase::Issued;
    return D3D_OK;
  }

  HRESULT GetData(void* data, DWORD size, DWORD flags) override {
    ContextTurn turn(gl_);
    std::lock_guard lock(gl_->Mutex());
    if (gl_->IsLost()) return D3DERR_DEVICELOST;
    if (phase_ == Phase::Building) return D3DERR_INVALIDCALL;
    if (phase_ == Phase::Idle) return S_FALSE;
    if (data && size < GetDataSize()) return D3DERR_INVALIDCALL;
    // This value is also the answer when OpenGL cannot be reached or no GL object was made, so a
    // polling caller is not kept waiting.
    DWORD result = TRUE;
    if (BeginGl(gl_)) {
      if (type_ == D3DQUERYTYPE_OCCLUSION && query_) {
        GLuint available = 0;
        glGetQueryObjectuiv(query_, GL_QUERY_RESULT_AVAILABLE, &available);
        if (!available && (flags & D3DGETDATA_FLUSH)) {
          // A software renderer may take longer than a caller's few reads: a flushing read
          // waits for the drawing, as a hardware driver's answer would be there by then.
          glFinish();
          glGetQueryObjectuiv(query_, GL_QUERY_RESULT_AVAILABLE, &available);
        }
        if (!available) {
          // Pushes queued commands to the GPU, so that a caller who keeps polling does get a
          // result in the end.
          glFlush();
          return S_FALSE;
        }
        glGetQueryObjectuiv(query_, GL_QUERY_RESULT, &result);
      } else if (type_ == D3DQUERYTYPE_EVENT && sync_) {
        // A zero timeout makes this a poll, and the flush bit makes sure the fence itself is
        // submitted.
        GLenum r = glClientWaitSync(sync_, GL_SYNC_FLUSH_COMMANDS_BIT, 0);
        if (r != GL_ALREADY_SIGNALED && r != GL_CONDITION_SATISFIED) return S_FALSE;
      }
    }
    if (data) std::memcpy(data, &result, GetDataSize());
    return S_OK;
  }

 private:
  enum class Phase { Idle, Building, Issued };
  GlDevice* gl_;
  std::shared_ptr<GlGarbage> bin_;
  D3DQUERYTYPE type_;
  Phase phase_ = Phase::Idle;
  GLuint query_ = 0;
  GLsync sync_ = nullptr;
};

}  // namespace

HRESULT GlDevice::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) {
  if (type != D3DQUERYTYPE_OCCLUSION && type != D3DQUERYTYPE_EVENT) return D3DERR_NOTAVAILABLE;
  // A null pointer asks whether the type is supported, so nothing is created.
  if (!query) return D3D_OK;
  std::lock_guard lock(Mutex());
  *query = new GlQuery(this, type);
  return D3D_OK;
}

}  // namespace platform::d3d9_gl
