// Unpacking of the packed render states.
#include "graphics/RenderStates.hpp"

namespace qil {

namespace gpu = os::gpu;

// Expands each packed state word into the GPU layer's description by shifting and masking, with
// fixed values for what the word does not carry. The four functions are independent and keep no
// state, so equal words give equal descriptions. Field numbers pass through unchanged: 0x22082629
// gives blending on with source 5, destination 6, operation 1, and 1, 2, 1 for alpha.
gpu::BlendDesc UnpackBlendState(BlendState s) {
  gpu::BlendDesc d;
  d.alphaToCoverageEnable = ((s >> 16) & 0x7) != 0;
  d.independentBlendEnable = false;
  gpu::RenderTargetBlendDesc& rt = d.renderTarget[0];
  rt.blendEnable = (s & 0x7) != 0;
  rt.srcBlend = (s >> 3) & 0x1F;
  rt.destBlend = (s >> 8) & 0x1F;
  rt.blendOp = (s >> 13) & 0x7;
  rt.srcBlendAlpha = (s >> 19) & 0x1F;
  rt.destBlendAlpha = (s >> 24) & 0x1F;
  rt.blendOpAlpha = (s >> 29) & 0x7;
  rt.renderTargetWriteMask = gpu::ColorWriteAll;
  for (int i = 1; i < 8; ++i)
    d.renderTarget[i] = gpu::RenderTargetBlendDesc{false, 0, 0, 0, 0, 0, 0, 0};
  return d;
}

gpu::RasterizerDesc UnpackRasterizerState(RasterizerState s) {
  uint32_t flags = uint32_t(s);
  gpu::RasterizerDesc d;
  d.fillMode = flags & 0x3;
  d.cullMode = (flags >> 2) & 0x3;
  d.frontCounterClockwise = (flags >> 4) & 1;
  d.scissorEnable = (flags >> 5) & 1;
  bool lines = ((flags >> 6) & 0x3) != 0;
  d.multisampleEnable = !lines;
  d.antialiasedLineEnable = lines;
  // The high word is reinterpreted as signed, so 0xFFFFFFFF there gives a bias of -1.
  d.depthBias = int32_t(uint32_t(s >> 32));
  d.depthBiasClamp = 0;
  d.slopeScaledDepthBias = 0;
  d.depthClipEnable = true;
  return d;
}

gpu::DepthStencilDesc UnpackDepthStencilState(DepthStencilState s) {
  gpu::DepthStencilDesc d;
  d.depthEnable = (s & 0xFF) != 0;
  d.depthWriteMask = (s >> 8) & 0xFF;
  d.depthFunc = (s >> 16) & 0xFFFF;
  // Bits 4-7 of this half are not read, so words that differ only there give equal descriptions.
  // 0x17817811 yields fail 1, pass 7 and function 8 on both faces.
  uint32_t st = uint32_t(s >> 32);
  d.stencilEnable = (st & 0xF) != 0;
  d.stencilReadMask = d.stencilWriteMask = 0xFF;
  d.frontFace = {(st >> 16) & 0xF, gpu::StencilOpKeep, (st >> 12) & 0xF, (st >> 8) & 0xF};
  d.backFace = {(st >> 28) & 0xF, gpu::StencilOpKeep, (st >> 24) & 0xF, (st >> 20) & 0xF};
  return d;
}

gpu::SamplerDesc UnpackSamplerState(SamplerState s) {
  gpu::SamplerDesc d;
  d.addressU = s & 0xF;
  d.addressV = (s >> 4) & 0xF;
  d.addressW = (s >> 8) & 0xFF;
  d.filter = (s >> 16) & 0xFF;
  d.maxAnisotropy = (s >> 24) & 0xFF;
  d.mipLodBias = 0;
  d.comparisonFunc = gpu::ComparisonNever;
  d.minLod = 0;
  d.maxLod = 3.402823466e+38f;
  return d;
}

}  // namespace qil
