"""Prints the OpenAPI document that FastAPI generates for a small inventory API whose
operations, parameters, bodies and security the import tests know by construction."""
import json
from typing import List, Optional

from fastapi import Depends, FastAPI, File, Form, Header, Query, UploadFile
from fastapi.security import APIKeyHeader, HTTPBasic, HTTPBearer
from pydantic import BaseModel

app = FastAPI(title="Inventory")
bearer = HTTPBearer()
api_key = APIKeyHeader(name="X-API-Key")
basic = HTTPBasic()


class Item(BaseModel):
    name: str
    price: float = 9.5
    tags: List[str] = []


@app.get("/items", tags=["items"])
def list_items(limit: int = Query(10), q: Optional[str] = None, x_trace: str = Header(...)):
    return []


@app.post("/items", tags=["items"])
def create_item(item: Item, token=Depends(bearer)):
    return item


@app.get("/items/{item_id}", tags=["items"], summary="Fetch one item")
def get_item(item_id: int, key=Depends(api_key)):
    return {}


@app.post("/upload", operation_id="upload_file")
def upload(file: UploadFile = File(...), note: str = Form("x"), credentials=Depends(basic)):
    return {}


print(json.dumps(app.openapi()))
