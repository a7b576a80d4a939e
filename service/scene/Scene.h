#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Math.h"

namespace Service {

// Triangles of one material, in the coordinates of the node that holds them.
struct Mesh {
  std::vector<float> positions;        // x, y, z per vertex
  std::vector<float> normals;          // x, y, z per vertex, unit length; as many as positions
  std::vector<std::uint32_t> indices;  // three per triangle
  std::array<float, 4> color{0.8f, 0.8f, 0.8f, 1.0f};  // the material's diffuse colour, RGBA

  size_t TriangleCount() const { return indices.size() / 3; }
};

// One node of the model's tree. Its id is unique in the model and stable: the same model file
// gives the same ids on every load.
struct SceneNode {
  std::string id;
  std::string name;  // the model's own name, possibly empty or repeated
  int parent = -1;   // -1 for the root
  std::vector<int> children;
  std::vector<int> meshes;  // indices into Scene::GetMeshes()
  Mat4 world = Identity();  // node coordinates to world coordinates
  // Sub-elements of a node are its triangles, numbered across its meshes in order: triangle t of
  // meshes[k] is sub-element (triangles of meshes[0..k-1]) + t.
  size_t triangleCount = 0;
};

// A model as the service renders it: a tree of nodes, node 0 the root, in depth-first order (a
// node's subtree is the range [node, node + SubtreeSize(node))).
class Scene {
 public:
  // Reads any format assimp reads. False with a readable reason in error.
  bool Load(const std::string& path, std::string& error);

  const std::vector<SceneNode>& GetNodes() const { return nodes_; }
  const std::vector<Mesh>& GetMeshes() const { return meshes_; }
  size_t SubtreeSize(int node) const;
  // -1 when no node has that id.
  int FindById(const std::string& id) const;
  // The ids from the root down to node: the rep path of node.
  std::vector<std::string> PathOf(int node) const;
  // The node at the end of a rep path: ids from the root, each the child of the one before;
  // -1 unless it is such a chain.
  int Resolve(const std::vector<std::string>& repIds) const;
  // World bounds of the geometry in node's subtree whose nodes are not in `hidden` (one flag per
  // node; empty for none hidden), each node moved by its entry of `offsets` (empty for none).
  Box WorldBounds(int node, const std::vector<std::uint8_t>& hidden = {},
                  const std::vector<Vec3>& offsets = {}) const;
  // World bounds of node's own meshes.
  const Box& OwnWorldBounds(int node) const { return ownBounds_[node]; }
  // The tree with ids, indented, one node per line: what --list-objects prints.
  std::string Describe() const;

 private:
  std::vector<SceneNode> nodes_;
  std::vector<Mesh> meshes_;
  std::vector<size_t> subtreeSizes_;
  std::vector<Box> ownBounds_;  // world bounds of each node's own meshes
  std::unordered_map<std::string, int> byId_;
};

}  // namespace Service
