/*
 * Reads a model through assimp into flat arrays: meshes become triangle lists with unit normals
 * and one colour. Nodes are stored depth-first with world matrices, own world bounds and subtree
 * sizes, so every subtree is a contiguous index range starting at its root. Ids come from names,
 * are limited to quoting-free characters and are made unique with a ~N suffix. PathOf and Resolve
 * convert between a node index and its chain of ids from the root.
 */
#include "Scene.h"

#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#include <exception>
#include <utility>

namespace Service {

namespace {

// Ids travel in rep paths and command lines: only characters that need no quoting.
std::string SafeName(const std::string& name) {
  // Characters outside letters, digits, '_', '.' and '-' become '_', so 'Wheel (left)' gives
  // 'Wheel__left_'. Different names can therefore collide, and Load resolves that with a suffix.
  if (name.empty()) return "node";
  std::string safe = name;
  for (char& c : safe) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '.' || c == '-';
    if (!kept) c = '_';
  }
  return safe;
}

// A transpose: assimp's row a1..a4 goes to indices 0, 4, 8, 12, so the translation a4, b4, c4 ends
// up in m[12..14].
Mat4 ToMat4(const aiMatrix4x4& m) {
  // assimp's matrices are row-major.
  return {m.a1, m.b1, m.c1, m.d1, m.a2, m.b2, m.c2, m.d2,
          m.a3, m.b3, m.c3, m.d3, m.a4, m.b4, m.c4, m.d4};
}

std::array<float, 4> MaterialColor(const aiMaterial& material,
                                   const std::array<float, 4>& fallback) {
  aiColor4D color;
  // glTF's base colour is the truth there; other formats only have the diffuse colour.
  if (aiGetMaterialColor(&material, AI_MATKEY_BASE_COLOR, &color) != AI_SUCCESS &&
      aiGetMaterialColor(&material, AI_MATKEY_COLOR_DIFFUSE, &color) != AI_SUCCESS) {
    return fallback;
  }
  return {color.r, color.g, color.b, color.a};
}

// The triangles of an assimp mesh; false when it has none (points and lines only).
bool ConvertMesh(const aiScene& scene, const aiMesh& source, Mesh& mesh) {
  // Dropped meshes, including those with no positions, are mapped to -1 by Load.
  if (!(source.mPrimitiveTypes & aiPrimitiveType_TRIANGLE) || source.mVertices == nullptr) {
    return false;
  }
  mesh.indices.reserve(size_t{source.mNumFaces} * 3);
  for (unsigned f = 0; f < source.mNumFaces; ++f) {
    const aiFace& face = source.mFaces[f];
    // assimp leaves indices unchecked unless asked to validate the whole scene.
    if (face.mNumIndices != 3 || face.mIndices[0] >= source.mNumVertices ||
        face.mIndices[1] >= source.mNumVertices || face.mIndices[2] >= source.mNumVertices) {
      // Faces that are not triangles or that point past the vertex array are skipped one by one
      // rather than rejecting the mesh.
      continue;
    }
    mesh.indices.insert(mesh.indices.end(), face.mIndices, face.mIndices + 3);
  }
  if (mesh.indices.empty()) return false;
  mesh.positions.reserve(size_t{source.mNumVertices} * 3);
  mesh.normals.reserve(size_t{source.mNumVertices} * 3);
  for (unsigned v = 0; v < source.mNumVertices; ++v) {
    const aiVector3D& p = source.mVertices[v];
    mesh.positions.insert(mesh.positions.end(), {p.x, p.y, p.z});
    // A missing normal array and a zero-length normal both give (0, 0, 1), so every stored normal
    // has unit length.
    aiVector3D n = source.mNormals != nullptr ? source.mNormals[v] : aiVector3D(0, 0, 0);
    const float length = n.Length();
    // Vertices of degenerate triangles get no normal from assimp.
    n = length > 0 ? n / length : aiVector3D(0, 0, 1);
    mesh.normals.insert(mesh.normals.end(), {n.x, n.y, n.z});
  }
  if (source.mMaterialIndex < scene.mNumMaterials) {
    mesh.color = MaterialColor(*scene.mMaterials[source.mMaterialIndex], mesh.color);
  }
  return true;
}

}  // namespace

bool Scene::Load(const std::string& path, std::string& error) {
  try {
    Assimp::Importer importer;
    // Combined with SortByPType, this strips point and line primitives, so mixed meshes reach
    // ConvertMesh as triangles only.
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE,
                                aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    const aiScene* scene =
        importer.ReadFile(path, aiProcess_Triangulate | aiProcess_GenSmoothNormals |
                                    aiProcess_JoinIdenticalVertices | aiProcess_SortByPType);
    if (scene == nullptr) {
      error = "cannot read " + path + ": " + importer.GetErrorString();
      return false;
    }
    if (scene->mRootNode == nullptr || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE)) {
      error = "cannot read " + path + ": the file holds no complete scene";
      return false;
    }

    std::vector<Mesh> meshes;
    std::vector<int> meshIndex(scene->mNumMeshes, -1);  // assimp's mesh → ours, -1 if dropped
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
      Mesh mesh;
      // Null or dropped meshes take no slot, so our mesh numbers stay dense.
      if (scene->mMeshes[m] == nullptr || !ConvertMesh(*scene, *scene->mMeshes[m], mesh)) continue;
      meshIndex[m] = static_cast<int>(meshes.size());
      meshes.push_back(std::move(mesh));
    }

    // Depth-first with a stack of its own: a deep file must not exhaust the thread's stack.
    std::vector<SceneNode> nodes;
    std::unordered_map<std::string, int> byId;
    std::vector<Box> ownBounds;
    struct Pending {
      const aiNode* node;
      int parent;
    };
    std::vector<Pending> pending{{scene->mRootNode, -1}};
    while (!pending.empty()) {
      const Pending next = pending.back();
      pending.pop_back();
      const int index = static_cast<int>(nodes.size());
      SceneNode node;
      node.name = next.node->mName.C_Str();
      const std::string base = SafeName(node.name);
      node.id = base;
      // The first 'a' stays 'a', the next becomes 'a~2', then 'a~3'. SafeName never emits '~', so
      // a suffixed id cannot equal a plain one.
      for (int suffix = 2; byId.count(node.id) != 0; ++suffix) {
        node.id = base + "~" + std::to_string(suffix);
      }
      byId.emplace(node.id, index);
      node.parent = next.parent;
      const Mat4 local = ToMat4(next.node->mTransformation);
      // A parent is appended before its children are pushed, so its world matrix is already final.
      node.world = next.parent < 0 ? local : Multiply(nodes[next.parent].world, local);
      Box bounds;
      for (unsigned k = 0; k < next.node->mNumMeshes; ++k) {
        const unsigned m = next.node->mMeshes[k];
        if (m >= meshIndex.size() || meshIndex[m] < 0) continue;
        node.meshes.push_back(meshIndex[m]);
        const Mesh& mesh = meshes[meshIndex[m]];
        node.triangleCount += mesh.TriangleCount();
        // These bounds cover only this node's own meshes, every vertex, in world space.
        for (size_t v = 0; v + 2 < mesh.positions.size(); v += 3) {
          bounds.Add(TransformPoint(
              node.world, {mesh.positions[v], mesh.positions[v + 1], mesh.positions[v + 2]}));
        }
      }
      if (next.parent >= 0) nodes[next.parent].children.push_back(index);
      nodes.push_back(std::move(node));
      ownBounds.push_back(bounds);
      // Children are pushed in reverse so the stack pops them in file order. This gives pre-order,
      // which keeps each subtree contiguous after its root.
      for (unsigned c = next.node->mNumChildren; c-- > 0;) {
        if (next.node->mChildren[c] != nullptr) pending.push_back({next.node->mChildren[c], index});
      }
    }

    // In depth-first order a node's descendants follow it, so sizes add up from the end.
    std::vector<size_t> subtreeSizes(nodes.size(), 1);
    // For the order A, B, C, D, with B and C children of A and D a child of C: D makes C 2, C
    // makes A 3, and B makes A 4. Index 0 is excluded because the root has no parent.
    for (size_t i = nodes.size(); i-- > 1;) subtreeSizes[nodes[i].parent] += subtreeSizes[i];

    // Members change only here, once everything has succeeded, so a failed load leaves the
    // previous scene intact.
    nodes_ = std::move(nodes);
    meshes_ = std::move(meshes);
    subtreeSizes_ = std::move(subtreeSizes);
    ownBounds_ = std::move(ownBounds);
    byId_ = std::move(byId);
    return true;
  } catch (const std::exception& e) {
    error = "cannot read " + path + ": " + e.what();
    return false;
  }
}

size_t Scene::SubtreeSize(int node) const {
  if (node < 0 || static_cast<size_t>(node) >= nodes_.size()) return 0;
  return subtreeSizes_[node];
}

int Scene::FindById(const std::string& id) const {
  const auto found = byId_.find(id);
  return found == byId_.end() ? -1 : found->second;
}

std::vector<std::string> Scene::PathOf(int node) const {
  std::vector<std::string> path;
  if (node < 0 || static_cast<size_t>(node) >= nodes_.size()) return path;
  for (int n = node; n >= 0; n = nodes_[n].parent) path.push_back(nodes_[n].id);
  return {path.rbegin(), path.rend()};
}

int Scene::Resolve(const std::vector<std::string>& repIds) const {
  // Each id after the root's must name a direct child of the previous node. ['root', 'a', 'b']
  // resolves only if b's parent is a and a's parent is the root.
  if (repIds.empty() || nodes_.empty() || repIds.front() != nodes_.front().id) return -1;
  int node = 0;
  for (size_t i = 1; i < repIds.size(); ++i) {
    const int child = FindById(repIds[i]);
    if (child < 0 || nodes_[child].parent != node) return -1;
    node = child;
  }
  return node;
}

Box Scene::WorldBounds(int node, const std::vector<std::uint8_t>& hidden,
                       const std::vector<Vec3>& offsets) const {
  Box bounds;
  const size_t size = SubtreeSize(node);
  if (size == 0) return bounds;
  const size_t first = static_cast<size_t>(node);
  // Hidden skips only that node's own box; its descendants are checked by their own flags.
  for (size_t n = first; n < first + size; ++n) {
    if (n < hidden.size() && hidden[n]) continue;
    // Indices beyond the vectors count as visible and unmoved.
    if (n < offsets.size() && !ownBounds_[n].IsEmpty()) {
      bounds.Add(ownBounds_[n].min + offsets[n]);
      bounds.Add(ownBounds_[n].max + offsets[n]);
    } else {
      bounds.Add(ownBounds_[n]);
    }
  }
  return bounds;
}

std::string Scene::Describe() const {
  std::string text;
  std::vector<int> depth(nodes_.size(), 0);
  for (size_t n = 0; n < nodes_.size(); ++n) {
    const SceneNode& node = nodes_[n];
    if (node.parent >= 0) depth[n] = depth[node.parent] + 1;
    text.append(static_cast<size_t>(depth[n]) * 2, ' ');
    text += node.id + "  (" + (node.name.empty() ? "no name" : node.name) + ", " +
            std::to_string(node.triangleCount) +
            (node.triangleCount == 1 ? " triangle)\n" : " triangles)\n");
  }
  return text;
}

}  // namespace Service
