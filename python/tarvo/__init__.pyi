"""Type hints of the tarvo module (see its docstrings and docs/python.md)."""
import os
from typing import (Any, Dict, Hashable, Iterable, List, Literal, Mapping, NamedTuple,
                    Optional, Sequence, Tuple, Union)

# A network: a networkx or igraph Graph, a pandas DataFrame whose first two
# columns are the edges, an iterable of (u, v) pairs, or a path.
NetworkLike = Union[str, bytes, "os.PathLike[str]", Any, Iterable[Tuple[Hashable, Hashable]]]
# A map or truth: a dict, a DataFrame of two columns, (s, t) pairs, or a path.
MappingLike = Union[str, "os.PathLike[str]", Mapping[Hashable, Hashable], Any,
                    Iterable[Tuple[Hashable, Hashable]]]
# Node similarities: a dict {(u, v): value}, a DataFrame of three columns, or a path.
SimilarityLike = Union[str, "os.PathLike[str]", Mapping[Tuple[Hashable, Hashable], float], Any]

class TarvoWarning(UserWarning): ...

class HistoryPoint(NamedTuple):
    generation: int
    seconds: float
    S3: float
    score: float

class AlignResult:
    mapping: Dict[Hashable, Hashable]
    scores: Dict[str, float]
    seed: int
    generations: int
    history: List[HistoryPoint]
    threads: int
    population_size: int
    def to_pandas(self) -> Any: ...
    def conserved_graph(self) -> Any: ...

class EdgeList(List[Tuple[str, str]]):
    vertices: Sequence[str]
    def to_networkx(self) -> Any: ...

def align(source: NetworkLike, target: NetworkLike, *,
          measure: Literal["S3", "EC", "ICS"] = "S3",
          time_limit: Optional[float] = 60.0,
          threads: Optional[int] = None,
          seed: Optional[int] = None,
          generations: Optional[int] = None,
          similarity: Optional[SimilarityLike] = None,
          weight: Optional[float] = None,
          init: Optional[Literal["greedy", "random"]] = None,
          progress: bool = False) -> AlignResult: ...

def score(source: NetworkLike, target: NetworkLike, mapping: MappingLike, *,
          similarity: Optional[SimilarityLike] = None,
          truth: Optional[MappingLike] = None) -> Dict[str, float]: ...

def read_network(path: Union[str, "os.PathLike[str]"], *,
                 as_networkx: bool = False) -> Union[EdgeList, Any]: ...
